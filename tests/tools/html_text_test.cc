/*
 * Checks HtmlToText against pairs of HTML and expected plain text, covering blocks, lists, tables,
 * links, skipped elements and character references.
 */
#include "po/html_text.h"

#include <gtest/gtest.h>

namespace mailvane::po {
namespace {

TEST(HtmlTextTest, GivesAReadableText) {
  struct Case {
    const char* html;
    const char* text;
  };
  // Unknown references such as &bogus; and a lone ampersand stay as written, while a tag cut off
  // by the end of the input vanishes with the blank before it.
  const Case cases[] = {
      {"<p>One\n  two</p><p>Three<br>four</p>", "One two\n\nThree\nfour"},
      {"<ul><li>a</li><li>b</li></ul>after", "* a\n* b\n\nafter"},
      {"<head><title>T</title><style>p {color: red}</style></head><script>x<y</script>Body",
       "Body"},
      {"a &amp; b &lt;c&gt; &#233;&#xE9; &nbsp;&nbsp;x &bogus; &", "a & b <c> éé   x &bogus; &"},
      {"<a href='https://x.example/a'>link</a> <!-- a <p> comment --> end",
       "link <https://x.example/a> end"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3"},
      {"unclosed <b", "unclosed"},
      {"Caf&eacute; &Uuml;ber &szlig; &euro;5 &Bogus;", "Café Über ß €5 &Bogus;"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace mailvane::po
