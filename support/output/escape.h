// SPDX-License-Identifier: MIT
// A user's string (a file name, a scene) made safe for where it goes: a
// message line, a shell script's comment, an HTML page, an SVG drawing.
#ifndef SC2335_SUPPORT_OUTPUT_ESCAPE_H
#define SC2335_SUPPORT_OUTPUT_ESCAPE_H

#include <string>

namespace support {

// One line of text: valid UTF-8 at and above the space is kept, a backslash
// becomes "\\", and every other byte (control characters, a newline, invalid
// UTF-8) becomes "\xHH". For messages and the lines a program prints.
std::string printable(const std::string &s);

// Inside a "#" comment line of a shell script: printable, so nothing ends the
// comment.
inline std::string shell_comment(const std::string &s) { return printable(s); }

// HTML text or a quoted attribute's value: printable, then & < > " ' as
// &amp; &lt; &gt; &quot; &#39;.
std::string html_text(const std::string &s);

// SVG (XML) text or attribute: printable (no byte XML forbids is left), then
// & < > " ' as &amp; &lt; &gt; &quot; &apos;.
std::string svg_text(const std::string &s);

} // namespace support

#endif // SC2335_SUPPORT_OUTPUT_ESCAPE_H
