#!/usr/bin/perl
use strict;
use warnings;

=pod

count.pl counts the words of its input.

=cut

my %count;
while (my $line = <STDIN>) {
    $line =~ s{#.*}{};  # drop comments
    $count{$_}++ for split /\s+/, $line;
}
print <<"END";
Words: ${\ scalar keys %count} # no comment here
END
