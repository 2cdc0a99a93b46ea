// Greeter.cs
using System;

#region Greeting
public sealed class Greeter
{
    private const string Path = @"C:\greetings\"; // a verbatim string
    public string Greet(string name) => $"Hello, {name} /* not a comment */";
}
#endregion
