#!/usr/bin/python3
"""Builds the MirelvaTalk manual as HTML.

    /usr/bin/python3 docs/manual/build-html.py SRC_DIR OUT_DIR

Every *.md file of SRC_DIR becomes OUT_DIR/<same name>.html: a whole HTML5 page in Japanese
(lang="ja", UTF-8) titled by the file's first heading, with links to the table of contents
(index.html) and to the previous and next page, and the style sheet OUT_DIR/style.css. Links
between the Markdown files are rewritten to the HTML files. SRC_DIR/images/ is copied to
OUT_DIR/images/.

Everything is checked before anything is written: a page without a heading, a link to a
Markdown file or a page anchor that does not exist, or an image that is not in SRC_DIR stops
the build with a message on standard error and exit status 1 (2 for wrong usage). The output
depends only on the input files; nothing is fetched from the network.

Needs Python 3 and python-markdown (Debian: python3-markdown), with its built-in extensions
only.
"""

import html
import posixpath
import shutil
import sys
from pathlib import Path
from urllib.parse import unquote, urlsplit

try:
    import markdown
    from markdown.extensions import Extension
    from markdown.extensions import toc as toc_extension
    from markdown.treeprocessors import Treeprocessor
except ImportError:
    sys.stderr.write("build-html.py: error: python-markdown is missing "
                     "(Debian: apt-get install python3-markdown)\n")
    sys.exit(1)

PROGRAM = "build-html.py"
MANUAL_NAME = "MirelvaTalk マニュアル"
INDEX = "index.md"
IMAGES = "images"

STYLE = """\
/* MirelvaTalk manual */
:root {
  --text: #222;
  --muted: #666;
  --accent: #9e005d;
  --line: #d5d9e0;
  --panel: #f4f6f9;
}
html {
  font-size: 100%;
}
body {
  margin: 0;
  color: var(--text);
  background: #fff;
  font-family: "Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP", "IPAexGothic",
    "IPAGothic", "Hiragino Sans", "Hiragino Kaku Gothic ProN", "Yu Gothic", "Meiryo", sans-serif;
  line-height: 1.8;
  letter-spacing: 0.02em;
  line-break: strict;
  overflow-wrap: anywhere;
  -webkit-text-size-adjust: 100%;
}
main {
  max-width: 52rem;
  margin: 0 auto;
  padding: 1rem 1.5rem 2rem;
}
nav.pages {
  max-width: 52rem;
  margin: 0 auto;
  padding: 0.6rem 1.5rem;
  display: flex;
  flex-wrap: wrap;
  gap: 0.5rem 1.5rem;
  font-size: 0.9rem;
}
nav.pages.top {
  border-bottom: 1px solid var(--line);
}
nav.pages.bottom {
  border-top: 1px solid var(--line);
}
nav.pages .next {
  margin-left: auto;
}
h1, h2, h3, h4 {
  line-height: 1.4;
  font-weight: bold;
  letter-spacing: 0.04em;
}
h1 {
  font-size: 1.75rem;
  margin: 1.2rem 0 1.2rem;
  padding-bottom: 0.3rem;
  border-bottom: 3px solid var(--accent);
}
h2 {
  font-size: 1.35rem;
  margin: 2.2rem 0 0.8rem;
  padding-left: 0.6rem;
  border-left: 6px solid var(--accent);
}
h3 {
  font-size: 1.12rem;
  margin: 1.8rem 0 0.6rem;
  padding-bottom: 0.15rem;
  border-bottom: 1px solid var(--line);
}
p, ul, ol, table, pre {
  margin: 0.7rem 0;
}
li {
  margin: 0.2rem 0;
}
a {
  color: #0b55a5;
}
a:visited {
  color: #5a3c9a;
}
strong {
  font-weight: bold;
}
code, kbd, pre {
  font-family: "Noto Sans Mono CJK JP", "DejaVu Sans Mono", "Liberation Mono", monospace;
  font-size: 0.92em;
  letter-spacing: 0;
}
code {
  padding: 0.05em 0.3em;
  background: var(--panel);
  border-radius: 3px;
}
pre {
  padding: 0.7rem 1rem;
  background: var(--panel);
  border: 1px solid var(--line);
  border-radius: 4px;
  overflow-x: auto;
  line-height: 1.55;
}
pre code {
  padding: 0;
  background: none;
}
table {
  border-collapse: collapse;
  width: 100%;
  font-size: 0.95rem;
}
th, td {
  border: 1px solid var(--line);
  padding: 0.35rem 0.6rem;
  vertical-align: top;
  text-align: left;
}
th {
  background: var(--panel);
  white-space: nowrap;
}
img {
  max-width: 100%;
  height: auto;
  border: 1px solid var(--line);
}
p > img:only-child {
  display: block;
  margin: 1rem auto;
}
@media print {
  nav.pages {
    display: none;
  }
  a {
    color: inherit;
  }
}
"""


class BuildError(Exception):
    pass


def fail_usage(message):
    sys.stderr.write(f"{PROGRAM}: {message}\n")
    sys.stderr.write(f"usage: /usr/bin/python3 {PROGRAM} SRC_DIR OUT_DIR\n")
    sys.exit(2)


def local_target(url):
    """The path and fragment of a link inside the manual, or None for a link that leaves it."""
    parts = urlsplit(url)
    if parts.scheme or parts.netloc or url.startswith("/"):
        return None
    return unquote(parts.path), unquote(parts.fragment)


class PageProcessor(Treeprocessor):
    """Rewrites links to Markdown files, and notes the page's title, ids, links and images."""

    def __init__(self, md, page):
        super().__init__(md)
        self.page = page

    def heading_text(self, element):
        try:
            text = toc_extension.get_name(element)
            return toc_extension.unescape(toc_extension.stashedHTML2text(text, self.md))
        except AttributeError:  # another python-markdown: plain text is close enough
            return "".join(element.itertext())

    def run(self, root):
        page = self.page
        for element in root.iter():
            if not isinstance(element.tag, str):
                continue
            if "id" in element.attrib:
                page.ids.add(element.attrib["id"])
            if page.title is None and element.tag in ("h1", "h2", "h3", "h4", "h5", "h6"):
                page.title = " ".join(self.heading_text(element).split())
            if element.tag == "a" and "href" in element.attrib:
                href = element.attrib["href"]
                target = local_target(href)
                if target is None:
                    continue
                path, fragment = target
                page.links.append((path, fragment, href))
                if path.endswith(".md"):
                    raw = urlsplit(href)
                    new_href = raw.path[: -len(".md")] + ".html"
                    if raw.fragment:
                        new_href += "#" + raw.fragment
                    element.attrib["href"] = new_href
            elif element.tag == "img":
                src = element.attrib.get("src", "")
                target = local_target(src)
                if target is not None:
                    page.images.append((target[0], src))
        return None


class PageExtension(Extension):
    def __init__(self, page):
        super().__init__()
        self.page = page

    def extendMarkdown(self, md):
        # After the inline patterns (20) and the ids of the headings (toc, 5).
        md.treeprocessors.register(PageProcessor(md, self.page), "manual-page", 4)


class Page:
    def __init__(self, source):
        self.source = source
        self.name = source.name
        self.output = source.stem + ".html"
        self.title = None
        self.ids = set()
        self.links = []
        self.images = []
        self.body = ""


def convert(page):
    try:
        text = page.source.read_text(encoding="utf-8")
    except UnicodeDecodeError as error:
        raise BuildError(f"{page.name}: not UTF-8 text ({error})")
    except OSError as error:
        raise BuildError(f"{page.name}: cannot be read ({error.strerror})")
    md = markdown.Markdown(
        extensions=["tables", "fenced_code", "sane_lists", "attr_list", "toc",
                    PageExtension(page)],
        extension_configs={"toc": {"slugify": toc_extension.slugify_unicode}},
        output_format="html",
    )
    page.body = md.convert(text)
    if not page.title:
        raise BuildError(f"{page.name}: has no heading to take the page title from")


def inside(folder, path):
    try:
        path.relative_to(folder)
        return True
    except ValueError:
        return False


def check(pages, source_dir):
    """Every error of the links and images, as messages."""
    by_name = {page.name: page for page in pages}
    errors = []
    root = source_dir.resolve()
    for page in pages:
        for path, fragment, href in page.links:
            if not path:
                if fragment and fragment not in page.ids:
                    errors.append(f"{page.name}: link \"{href}\": no such anchor on this page")
                continue
            resolved = posixpath.normpath(path)
            if path.endswith(".md"):
                target = by_name.get(resolved)
                if target is None or "/" in resolved:
                    errors.append(f"{page.name}: link \"{href}\": no page {resolved} in "
                                  f"{source_dir}")
                elif fragment and fragment not in target.ids:
                    errors.append(f"{page.name}: link \"{href}\": no anchor \"{fragment}\" in "
                                  f"{resolved}")
                continue
            file = (source_dir / resolved).resolve()
            if not inside(root, file) or not file.is_file():
                errors.append(f"{page.name}: link \"{href}\": no file {resolved} in {source_dir}")
        for path, src in page.images:
            resolved = posixpath.normpath(path)
            file = (source_dir / resolved).resolve()
            if not inside(root, file) or not file.is_file():
                errors.append(f"{page.name}: image \"{src}\" is missing from {source_dir}")
            elif not inside(root / IMAGES, file):
                errors.append(f"{page.name}: image \"{src}\" is not in {IMAGES}/ and would "
                              f"not be copied")
    return errors


def reading_order(pages):
    """The pages in the order the table of contents links them, then the others by name."""
    by_name = {page.name: page for page in pages}
    order = []
    index = by_name.get(INDEX)
    if index is not None:
        order.append(index)
        for path, _, _ in index.links:
            name = posixpath.normpath(path)
            target = by_name.get(name)
            if target is not None and target not in order:
                order.append(target)
    order.extend(page for page in pages if page not in order)
    return order


def navigation(order, position, where):
    page = order[position]
    items = []
    if page.name == INDEX:
        items.append('<span class="contents" aria-current="page">目次</span>')
    else:
        items.append('<a class="contents" href="index.html">目次</a>')
    if position > 0:
        previous = order[position - 1]
        items.append(f'<a class="previous" rel="prev" href="{html.escape(previous.output)}">'
                     f'← {html.escape(previous.title)}</a>')
    if position + 1 < len(order):
        following = order[position + 1]
        items.append(f'<a class="next" rel="next" href="{html.escape(following.output)}">'
                     f'{html.escape(following.title)} →</a>')
    return (f'<nav class="pages {where}" aria-label="ページ">\n' + "\n".join(items) + "\n</nav>")


def page_html(order, position):
    page = order[position]
    title = page.title if page.name == INDEX else f"{page.title} — {MANUAL_NAME}"
    return (
        "<!DOCTYPE html>\n"
        '<html lang="ja">\n'
        "<head>\n"
        '<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        f"<title>{html.escape(title)}</title>\n"
        '<link rel="stylesheet" href="style.css">\n'
        "</head>\n"
        "<body>\n"
        f"{navigation(order, position, 'top')}\n"
        "<main>\n"
        f"{page.body}\n"
        "</main>\n"
        f"{navigation(order, position, 'bottom')}\n"
        "</body>\n"
        "</html>\n"
    )


def build(source_dir, output_dir):
    if not source_dir.is_dir():
        raise BuildError(f"{source_dir} is not a folder")
    sources = sorted(p for p in source_dir.glob("*.md") if p.is_file())
    if not sources:
        raise BuildError(f"{source_dir} holds no .md files")
    if not (source_dir / INDEX).is_file():
        raise BuildError(f"{source_dir} has no {INDEX}, which every page links back to")
    if output_dir.resolve() == source_dir.resolve():
        raise BuildError("OUT_DIR must not be SRC_DIR")
    if inside(source_dir.resolve() / IMAGES, output_dir.resolve()):
        raise BuildError(f"OUT_DIR must not lie inside {source_dir / IMAGES}")

    pages = [Page(source) for source in sources]
    errors = []
    for page in pages:
        try:
            convert(page)
        except BuildError as error:
            errors.append(str(error))
    errors += check(pages, source_dir)
    if errors:
        raise BuildError("\n".join(errors))

    order = reading_order(pages)
    try:
        output_dir.mkdir(parents=True, exist_ok=True)
        for position, page in enumerate(order):
            (output_dir / page.output).write_text(page_html(order, position), encoding="utf-8",
                                                  newline="\n")
        (output_dir / "style.css").write_text(STYLE, encoding="utf-8", newline="\n")
        images = source_dir / IMAGES
        copied = output_dir / IMAGES
        if copied.is_dir() and not copied.is_symlink():
            shutil.rmtree(copied)
        elif copied.exists() or copied.is_symlink():
            copied.unlink()
        if images.is_dir():
            shutil.copytree(images, copied)
    except OSError as error:
        raise BuildError(f"cannot write {error.filename or output_dir}: {error.strerror}")
    return len(pages)


def main(argv):
    if len(argv) != 3:
        fail_usage("SRC_DIR and OUT_DIR are needed")
    source_dir, output_dir = Path(argv[1]), Path(argv[2])
    try:
        count = build(source_dir, output_dir)
    except BuildError as error:
        for line in str(error).splitlines():
            sys.stderr.write(f"{PROGRAM}: error: {line}\n")
        return 1
    print(f"{PROGRAM}: {count} pages written to {output_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
