// wc.go counts the lines of its input.
package main

import (
	"bufio"
	"fmt"
	"os"
)

func main() {
	lines := 0
	scanner := bufio.NewScanner(os.Stdin)
	for scanner.Scan() {
		lines++ /* one more */
	}
	fmt.Printf("%d lines // of input\n", lines)
	usage := `usage: wc < file
	reads standard input`
	_ = usage
}
