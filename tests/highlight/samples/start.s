# start.s: exit with status 0
	.globl _start
	.text
_start:
	movq $60, %rax   # exit
	xorq %rdi, %rdi  /* status 0 */
	syscall
message:
	.ascii "done # not a comment"
