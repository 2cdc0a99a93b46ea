{-# LANGUAGE ScopedTypeVariables #-}
-- Queue.hs: a functional queue
module Queue (Queue, empty, push, pop) where

{- a block comment {- nested -} still a comment -}
data Queue a = Queue [a] [a] deriving (Show, Eq)

empty :: Queue a
empty = Queue [] []

push :: a -> Queue a -> Queue a
push x (Queue f b) = Queue f (x : b)

pop :: Queue a -> Maybe (a, Queue a)
pop (Queue [] []) = Nothing
pop (Queue [] b) = pop (Queue (reverse b) [])
pop (Queue (x:f) b) = Just (x, Queue f b)

label :: Char
label = '\''  -- a quote character; x' is a name
greeting = "it's -- not a comment"
