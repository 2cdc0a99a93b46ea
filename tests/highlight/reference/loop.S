# loop.S: count down in a loop
	.globl	main
	.text
main:
	movq	$10, %rcx          # the counter
.Lloop:
	decq	%rcx
	jnz	.Lloop             // back
	leaq	msg(%rip), %rdi
	call	puts
	xorl	%eax, %eax          /* status 0 */
	ret
	.section .rodata
msg:	.asciz	"done # not a comment"
