! area.f90: the area of a circle
program area
  implicit none
  real :: r, a
  r = 2.0
  a = 3.14159 * r**2   ! pi r squared
  print *, 'it''s ! not a comment', a
end program area
