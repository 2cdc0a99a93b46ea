#!/usr/bin/perl
# fixup.pl: rewrite lines with quote-like operators
use strict;

my %map = (
    q{it's} => qq{it is},
    q<don't> => q<do not>,
);
while (my $line = <>) {
    for my $from (keys %map) {
        $line =~ s/\Q$from\E/$map{$from}/g;
    }
    $line =~ y/\t/ /;
    next if $line =~ m{^\s*#};
    print $line;
}
print STDERR "done: $. lines\n";
__END__
Anything after __END__ is data, it's "free".
