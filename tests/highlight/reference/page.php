<?php
// page.php: heredocs and variables
$name = $_GET['name'] ?? "world";
$html = <<<EOT
  <p>Hello, {$name} // not a comment</p>
  EOT;
$raw = <<<'RAW'
no $interpolation here
RAW;
# a hash comment
function greet(string $who): string {
    /* it's a block */
    return "Hi, $who!\n";
}
echo greet($name), $html, $raw;
