// Raw and interpolated raw strings of C# 11.
using System;

namespace Demo;

public static class Templates
{
    public static string Json(string name, int count) => $$"""
        {
          "name": "{{name}}",
          "count": {{count}}, "quote": "\""
        }
        """;

    public static string Sql() => """
        SELECT "id" FROM t -- not a comment
        WHERE a = 'x'
        """;

    public static string Four() => """"
        A raw string may hold """ three quotes.
        """";

    public static void Main()
    {
        var path = @"C:\temp\"; // verbatim
        var s = $"{path}/{Json("a", 2).Length}";
        char c = '\'';
        Console.WriteLine(s + c + Four());
    }
}
