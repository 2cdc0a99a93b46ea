// tabs.go: raw strings, runes, comments
package main

import (
	"fmt"
	"strings"
)

const usage = `usage: tabs [-n width]
  a raw string with "quotes" and // no comment`

func expand(s string, width int) string {
	var b strings.Builder
	for _, r := range s {
		if r == '\t' { /* a tab */
			b.WriteString(strings.Repeat(" ", width))
			continue
		}
		b.WriteRune(r)
	}
	return b.String()
}

func main() {
	fmt.Println(expand("a\tb", 0x4), usage)
}
