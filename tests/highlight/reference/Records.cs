// Records.cs: verbatim, interpolated and raw strings side by side
namespace Shop;

public record Item(string Name, decimal Price);

public static class Format
{
    const string Header = "Name\t\"Price\""; // tab and quotes
    static readonly string Dir = @"C:\shop\""data""\";

    public static string Line(Item i) => $"{i.Name,-10} {i.Price:C} {(i.Price > 10 ? "big" : "small")}";

    public static string Block(Item i) => $"""
        Item: {i.Name} costs {i.Price}
        It's "raw" text; // no comment here
        """;

    public static string Verbatim(Item i) => $@"{Dir}\{i.Name}.txt";

    /* a block comment */
    public static char Quote = '"';
}
