# Ruby's %-literals, special globals and interpolation.
require 'set'

WORDS = %w[alpha beta gamma]
SYMS = %i(one two)
PATH = %r{\A/usr/(local/)?bin/}i
SAY = %(it's "quoted" and (nested) too)
RAW = %q<don't interpolate #{x}>
CMD = %x{ls -l}
LONG = %Q{
  a literal over lines, with {braces} and 'quotes' / slashes
}

def report(line)
  if line =~ /(\w+)'s/
    puts "before: #{$`}, match: #{$&}, after: #{$'}"
  end
  $stderr.puts $! if $!
  count = line.size % 7
  half = count / 2 # a division, not a regex
  "#{count} #{half}"
end

puts report("Tom's line")
