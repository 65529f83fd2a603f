#!/usr/bin/env python3
"""Turns an operator guide in Markdown into one printable HTML page:

    guide_html.py GUIDE.md IMAGE_DIR OUT.html

Images named images/NAME.png in the guide are read from IMAGE_DIR/NAME.png and embedded, so the
page is a single file that opens and prints anywhere. A missing image is an error: the page
would silently lose a screenshot. Needs python3-markdown.
"""
import base64
import html
import re
import sys
from pathlib import Path

import markdown

STYLE = """
body { font-family: "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; max-width: 52em;
       margin: 2em auto; padding: 0 1em; line-height: 1.6; color: #111; }
h1 { border-bottom: 2px solid #333; }
h2 { border-bottom: 1px solid #aaa; margin-top: 2em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #999; padding: 0.3em 0.6em; vertical-align: top; text-align: left; }
th { background: #eee; }
code, pre { font-family: Consolas, "Noto Sans Mono CJK SC", monospace; }
code { white-space: nowrap; }
pre { background: #f4f4f4; padding: 0.6em; }
img { max-width: 100%; border: 1px solid #888; }
p.figure { text-align: center; font-size: 0.9em; color: #444; }
@media print {
  body { max-width: none; margin: 0; }
  h2 { page-break-after: avoid; }
  table, img, pre { page-break-inside: avoid; }
}
"""


def embed_images(text, image_dir):
    def data_uri(match):
        alt, name = match.group(1), match.group(2)
        path = image_dir / name
        if not path.is_file():
            sys.exit("guide_html: no image %s for %r" % (path, alt))
        encoded = base64.b64encode(path.read_bytes()).decode("ascii")
        return "![%s](data:image/png;base64,%s)" % (alt, encoded)

    return re.sub(r"!\[([^\]]*)\]\(images/([\w.-]+\.png)\)", data_uri, text)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: guide_html.py GUIDE.md IMAGE_DIR OUT.html")
    source, image_dir, out = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    text = source.read_text(encoding="utf-8")
    title = re.search(r"^# (.+)$", text, re.M).group(1)
    body = markdown.markdown(embed_images(text, image_dir), extensions=["tables", "fenced_code"])
    # A picture alone in its paragraph is a figure: its alternative text becomes the caption.
    body = re.sub(r'<p>(<img alt="([^"]*)"[^>]*>)</p>',
                  r'<p class="figure">\1<br>\2</p>', body)
    # A line break in the source between two Chinese characters is no word space: joined, so that
    # browsers do not show one.
    body = re.sub(r"(?<=[\u3000-\u9fff\uff00-\uffef])\n[ \t]*(?=[\u3000-\u9fff\uff00-\uffef])", "", body)
    language = "zh-CN" if source.stem.endswith(".zh") else "en"
    out.write_text("<!DOCTYPE html>\n<html lang=\"%s\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n"
                   % (language, html.escape(title), STYLE, body), encoding="utf-8")


if __name__ == "__main__":
    main()
