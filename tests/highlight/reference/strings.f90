! Strings continued with & that hold a !
program strings
  implicit none
  character(len=80) :: msg
  integer :: n = 3
  msg = 'Hello, world! This line &
        &goes on! And on'
  print *, "it's ", n, ' times' ! a real comment
  write (*, '(A)') 'Don''t stop'
  if (n > 2) then
     call greet("a & b")
  end if
contains
  subroutine greet(who)
    character(len=*), intent(in) :: who
    print *, 'Hi ', trim(who)
  end subroutine greet
end program strings
