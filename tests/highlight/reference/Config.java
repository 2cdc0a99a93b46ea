package demo;

import java.util.List;

/** Configuration with a text block. */
@SuppressWarnings("unchecked")
public final class Config {
  private static final String JSON = """
      {"name": "velm", "note": "a \"quote\" // not a comment"}
      """;
  private final List<String> names = List.of("a", "b");

  @Override
  public String toString() {
    char c = '\'';
    return JSON + names.size() + c + 0x1F + 2.5e-3; // done
  }
}
