<?php
// hello.php
$name = $_GET['name'] ?? 'world';
# a hash comment
$page = <<<HTML
<p>Hello, {$name} // not a comment</p>
HTML;
echo $page; /* done */
