#!/usr/bin/env python3
"""The launcher's translation catalogs (gettext PO files, English text as the key).

  po_catalogs.py generate OUT.cpp FILE.po...   the C++ tables the launcher is built with
  po_catalogs.py check SOURCE_DIR FILE.po...   msgfmt --check on every catalog, then: every text of the
      sources is in every catalog, none is missing, untranslated or fuzzy, and each translation has the
      English text's placeholders; prints every problem and exits 1 when there is one.

A catalog's header names, besides gettext's own fields (Language, Plural-Forms):
  X-Launcher-Tag       the tag "language.txt" keeps ("pt-BR")
  X-Game-Locales       the game client's locales in that language ("esES esMX")
  X-System-Languages   the system language tags that ask for it ("es")
and the entry with context "language" and key "English" gives the language's name in itself.
"""
import os
import re
import subprocess
import sys
import tempfile


def unquote(text):
    out, i = [], 0
    escapes = {'n': '\n', 't': '\t', '"': '"', '\\': '\\', 'r': '\r', 'a': '\a', 'b': '\b', 'f': '\f', 'v': '\v'}
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            out.append(escapes.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


class Entry:
    def __init__(self, line):
        self.line = line
        self.context = None
        self.id = None
        self.plural = None
        self.strs = {}
        self.flags = set()
        self.obsolete = False

    @property
    def key(self):
        return self.id if self.context is None else self.context + '\x04' + self.id


def parse(path):
    """The header's fields and the entries of a PO file, in file order."""
    entries, entry, field = [], None, None

    def finish():
        if entry is not None and entry.id is not None and not entry.obsolete:
            entries.append(entry)

    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line:
                continue
            if entry is None or (field and field.startswith('msgstr') and not line.startswith('"')
                                 and not line.startswith('msgstr')):
                finish()
                entry, field = Entry(number), None
            if line.startswith('#~'):
                entry.obsolete = True
                continue
            if line.startswith('#,'):
                entry.flags.update(flag.strip() for flag in line[2:].split(','))
                continue
            if line.startswith('#'):
                continue
            match = re.match(r'^(msgctxt|msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+"(.*)"$', line)
            if match:
                field = match.group(1)
                value = unquote(match.group(3))
                if field == 'msgctxt':
                    entry.context = value
                elif field == 'msgid':
                    entry.id = value
                elif field == 'msgid_plural':
                    entry.plural = value
                else:
                    entry.strs[int(match.group(2) or 0)] = value
                continue
            if line.startswith('"') and line.endswith('"') and field:
                value = unquote(line[1:-1])
                if field == 'msgctxt':
                    entry.context += value
                elif field == 'msgid':
                    entry.id += value
                elif field == 'msgid_plural':
                    entry.plural += value
                else:
                    index = int(field[7:-1]) if '[' in field else 0
                    entry.strs[index] += value
                continue
            raise SystemExit(f'{path}:{number}: cannot read this line')
    finish()
    header = {}
    if entries and entries[0].id == '' and entries[0].context is None:
        for row in entries.pop(0).strs.get(0, '').split('\n'):
            if ':' in row:
                name, value = row.split(':', 1)
                header[name.strip()] = value.strip()
    return header, entries


PLACEHOLDER = re.compile(r'%(?:(\d+)\$)?([-+ #0]*\d*(?:\.\d+)?[a-zA-Z%])')


def placeholders(text):
    """The conversions of a text, in argument order: "%s %s" and "%2$s %1$s" both give ['s', 's']."""
    numbered, plain = {}, []
    for match in PLACEHOLDER.finditer(text):
        if match.group(2) == '%':
            continue
        if match.group(1):
            numbered[int(match.group(1))] = match.group(2)
        else:
            plain.append(match.group(2))
    return plain + [numbered[k] for k in sorted(numbered)]


def plural_rule(header, path):
    forms = header.get('Plural-Forms', '')
    match = re.match(r'^nplurals\s*=\s*(\d+)\s*;\s*plural\s*=\s*(.+?);?\s*$', forms)
    if not match:
        raise SystemExit(f'{path}: the header has no readable Plural-Forms')
    count, expression = int(match.group(1)), match.group(2)
    # Only a count, numbers and C's operators: the expression becomes C++ code as it is.
    if not re.fullmatch(r'[n0-9\s()!=<>&|?:%+\-*/]+', expression):
        raise SystemExit(f'{path}: Plural-Forms holds more than an expression in n')
    return count, expression


def cpp_string(text):
    out = []
    for byte in text.encode('utf-8'):
        c = chr(byte)
        if c == '"' or c == '\\':
            out.append('\\' + c)
        elif c == '\n':
            out.append('\\n')
        elif byte < 0x20 or byte == 0x7f:
            out.append('\\%03o' % byte)
        elif byte >= 0x80:
            out.append('\\%03o' % byte)
        else:
            out.append(c)
    return '"' + ''.join(out) + '"'


def usable(entry):
    return 'fuzzy' not in entry.flags and entry.strs and all(entry.strs.values())


def generate(out, paths):
    languages = []
    for path in sorted(paths):
        header, entries = parse(path)
        tag = header.get('X-Launcher-Tag')
        if not tag:
            raise SystemExit(f'{path}: the header has no X-Launcher-Tag')
        count, expression = plural_rule(header, path)
        name = next((e.strs.get(0) for e in entries if e.context == 'language' and e.id == 'English'), '') or tag
        # An entry not translated yet, or fuzzy, is left out: the launcher shows its English text.
        kept = sorted((e for e in entries if usable(e)), key=lambda e: e.key.encode('utf-8'))
        languages.append((tag, name, header.get('X-Game-Locales', ''), header.get('X-System-Languages', ''),
                          count, expression, kept))
    lines = ['// Generated by the build from launcher/po: do not edit.',
             '#include "main/lang/catalog.h"', '',
             '#pragma GCC diagnostic ignored "-Wparentheses"', '',
             'namespace lang::generated {', 'namespace {', 'using namespace std::string_view_literals;', '']
    for index, (tag, name, locales, system, count, expression, kept) in enumerate(languages):
        lines.append(f'// {tag}')
        lines.append(f'int plural_{index}(std::uint64_t n) {{')
        lines.append(f'  (void)n;')
        lines.append(f'  int form = static_cast<int>({expression});')
        lines.append(f'  return form >= 0 && form < {count} ? form : 0;')
        lines.append('}')
        lines.append(f'constexpr Entry entries_{index}[] = {{')
        for e in kept:
            forms = '\0'.join(e.strs[i] for i in sorted(e.strs))
            lines.append(f'  {{{cpp_string(e.key)}sv, {cpp_string(forms)}sv}},')
        if not kept:
            lines.append('  {"", ""},')
        lines.append('};')
        lines.append('')
    lines.append('constexpr Language all[] = {')
    for index, (tag, name, locales, system, count, expression, kept) in enumerate(languages):
        size = len(kept)
        lines.append(f'  {{{cpp_string(tag)}, {cpp_string(name)}, {cpp_string(locales)}, {cpp_string(system)}, '
                     f'plural_{index}, std::span<const Entry>(entries_{index}, {size})}},')
    lines.append('};')
    lines.append('}  // namespace')
    lines.append('')
    lines.append('std::span<const Language> translations() { return all; }')
    lines.append('}  // namespace lang::generated')
    text = '\n'.join(lines) + '\n'
    if os.path.exists(out) and open(out, encoding='utf-8').read() == text:
        return
    with open(out, 'w', encoding='utf-8') as f:
        f.write(text)


def source_texts(source_dir):
    """The texts the sources mark for translation, by key: xgettext's reading of tr, trn, trc and words."""
    files = []
    for root, _, names in os.walk(source_dir):
        files += [os.path.join(root, n) for n in names if n.endswith(('.cpp', '.h'))]
    with tempfile.TemporaryDirectory() as folder:
        pot = os.path.join(folder, 'texts.pot')
        subprocess.run(['xgettext', '--language=C++', '--from-code=UTF-8', '--keyword=tr', '--keyword=trn:1,2',
                        '--keyword=trc:1c,2', '--keyword=words', '--no-location', '-o', pot] + sorted(files),
                       check=True)
        _, entries = parse(pot) if os.path.exists(pot) else ({}, [])
    return {e.key: e for e in entries}


def check(source_dir, paths):
    problems = []
    wanted = source_texts(source_dir)
    wanted['language\x04English'] = None  # every catalog's name for its language
    for path in sorted(paths):
        result = subprocess.run(['msgfmt', '--check', '-o', os.devnull, path], capture_output=True, text=True)
        if result.returncode != 0:
            problems.append(f'{path}: msgfmt --check fails:\n{result.stderr}')
        header, entries = parse(path)
        if not header.get('X-Launcher-Tag'):
            problems.append(f'{path}: the header has no X-Launcher-Tag')
        count, _ = plural_rule(header, path)
        have = {}
        for e in entries:
            have[e.key] = e
            where = f'{path}:{e.line}: "{e.id}"'
            if 'fuzzy' in e.flags:
                problems.append(f'{where} is fuzzy')
            if not e.strs or not all(e.strs.values()):
                problems.append(f'{where} is not translated')
                continue
            if e.plural is not None and sorted(e.strs) != list(range(count)):
                problems.append(f'{where} has {len(e.strs)} plural forms, the language has {count}')
            english = placeholders(e.id if e.plural is None else e.plural)
            for text in e.strs.values():
                if placeholders(text) != english:
                    problems.append(f'{where}: the placeholders of "{text}" differ from the English {english}')
        for key in wanted:
            if key not in have:
                problems.append(f'{path}: "{key}" from the sources is missing')
        for key in have:
            if key not in wanted:
                problems.append(f'{path}: "{key}" is no longer in the sources')
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) >= 3 and sys.argv[1] == 'generate':
        generate(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) >= 3 and sys.argv[1] == 'check':
        sys.exit(check(sys.argv[2], sys.argv[3:]))
    else:
        sys.exit(__doc__)
