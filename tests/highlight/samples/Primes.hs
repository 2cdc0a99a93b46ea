{-# LANGUAGE BangPatterns #-}
-- Primes.hs: the primes by trial division
module Primes (primes) where

{- a block comment {- nested -} still a comment -}
primes :: [Int]
primes = sieve [2 ..]
  where
    sieve (p : xs) = p : sieve [x | x <- xs, x `mod` p /= 0]

greeting = "-- not a comment"
