-- stack.lua: long strings and comments
local Stack = {}
Stack.__index = Stack

--[[ a long comment
     over two lines ]]
function Stack.new()
  return setmetatable({ items = {}, n = 0 }, Stack)
end

function Stack:push(v)
  self.n = self.n + 1
  self.items[self.n] = v
end

local doc = [==[
a long string with ]] inside, it's -- not a comment
]==]
local s = Stack.new()
s:push("it's") s:push('a "b"') s:push(0x10)
print(#s.items, doc)
