/* list.c: a singly linked list of names, "quoted" in a comment */
#include <stdlib.h>
#include <string.h>

struct node {
	struct node *next;
	char name[32];
};

static const char *kMarker = "/* not a comment */ \"still the string\"";

int push(struct node **head, const char *name)
{
	struct node *n = malloc(sizeof *n);
	if (n == NULL)
		return -1;  // out of memory
	strncpy(n->name, name, sizeof n->name - 1);
	n->next = *head;
	*head = n;
	return 0;
}
