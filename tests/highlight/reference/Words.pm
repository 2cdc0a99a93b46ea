package Words;
# Quote-like operators across lines, with nesting brackets.
use strict;
use warnings;

my @list = qw(
    alpha (beta)
    gamma
);
my $text = q{it's {nested} and
spans lines};
my $greeting = qq[Hello, $ENV{USER}!\n];
(my $copy = $text) =~ s{\s+}
                       { }gx;
$copy =~ tr/a-z/A-Z/;
my $re = qr/^(\w+)'s$/i;
if ("Tom's" =~ m!(\w+)'s!) {
    print "matched $1, rest '$''\n";
}
my %h = (s => 1, y => 2, q => 3);
print scalar(@list), $h{s}, "\n";    # done
1;
