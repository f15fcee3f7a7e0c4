#!/usr/bin/perl
# Removes the name of every method result from a type library that widl
# wrote: the IDL calls each [out, retval] parameter "Result" (widl names
# every parameter), and a client must see the result without a name, as it
# sees those of other automation servers. Each parameter record of the
# library is {type, name offset, flags}; the records of "Result" with the
# flags out|retval get the name offset -1 ("no name").
#
# usage: unname_results.pl LIBRARY.tlb
use strict;
use warnings;

my $path = shift or die "usage: $0 LIBRARY.tlb\n";
open(my $in, '<:raw', $path) or die "$path: $!\n";
my $data = do { local $/; <$in> };
close($in);

my @header = unpack('a4 l20', $data);
die "$path: not a type library\n" unless $header[0] eq 'MSFT';
my ($varflags, $typeinfos) = ($header[5], $header[8]);
my $directory = 0x54 + (($varflags & 0x100) ? 4 : 0) + 4 * $typeinfos;
my ($names_at, $names_length) = unpack('l l', substr($data, $directory + 16 * 7, 8));

# The name table: {hreftype, next, length byte, flags byte, hash, text padded to 4}.
my $result_name;
for (my $at = 0; $at < $names_length;) {
    my $length = unpack('C', substr($data, $names_at + $at + 8, 1));
    my $text = substr($data, $names_at + $at + 12, $length);
    if ($text eq 'Result') { $result_name = $at; last; }
    $at += 12 + (($length + 3) & ~3);
}
die "$path: no parameter named Result\n" unless defined $result_name;

my $named = pack('l L', $result_name, 0x0A);    # PARAMFLAG_FOUT | PARAMFLAG_FRETVAL
my $unnamed = pack('l L', -1, 0x0A);
my $count = 0;
for (my $at = 0; ($at = index($data, $named, $at)) >= 0; $at += 8) {
    next if $at % 4;
    substr($data, $at, 8) = $unnamed;
    ++$count;
}
die "$path: no result parameter found\n" unless $count;

open(my $out, '>:raw', "$path.tmp") or die "$path.tmp: $!\n";
print $out $data;
close($out) or die "$path.tmp: $!\n";
rename("$path.tmp", $path) or die "$path: $!\n";
