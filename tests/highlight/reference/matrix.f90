module matrix
  ! Matrix helpers, with continued strings and !-comments
  implicit none
contains
  subroutine show(a)
    real, intent(in) :: a(:,:)
    integer :: i
    do i = 1, size(a, 1)
      write (*, '(*(F8.3))') a(i, :)  ! one row
    end do
    print *, 'rows: ', size(a, 1), &
             ' cols: ', size(a, 2)
    print *, "a long message that goes on &
             &past the line's end! and ends"
  end subroutine show
end module matrix
