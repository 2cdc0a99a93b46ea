/** A stack of integers. */
public final class Stack {
    private int[] items = new int[16];
    private int size;

    @Override
    public String toString() {
        return """
            Stack of "size" // not a comment
            """;
    }

    public void push(int value) { items[size++] = value; } // grows later
}
