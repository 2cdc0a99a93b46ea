# tally.rb: counts the words of a text
=begin
This block is a comment.
=end
class Tally
  def initialize(text)
    @words = text.split
  end

  def report
    <<~REPORT
      Words: #{@words.size} # not a comment
    REPORT
  end
end

puts Tally.new("a b c").report  # print it
