-- queue.lua: a first-in first-out queue
--[[ A long comment
over two lines ]]
local Queue = {}

function Queue.new()
  return { first = 1, last = 0, items = {} }
end

local banner = [[ -- not a comment ]]
return Queue
