#!/bin/sh
# Rebuilds the fixtures from their sources. The PDFs come from LibreOffice
# sources (flat ODF text files): an unbordered table followed by a code line
# and a page in two columns; a three-level list with the Symbol and
# Wingdings bullets followed by an indented quote; a bordered table with a
# bold centred header and right-aligned numbers, then on page two a
# borderless table whose columns stand close together. The Word documents with
# footnotes, an endnote and a link with emphasis inside come from
# dipnot.fodt (LibreOffice) and dipnot.md (pandoc).
set -e
cd "$(dirname "$0")"
profile=$(mktemp -d)
soffice -env:UserInstallation="file://$profile" --headless --convert-to pdf tablo.fodt madde.fodt tablolar.fodt >/dev/null
out=$(mktemp -d)
soffice -env:UserInstallation="file://$profile" --headless --convert-to 'docx:MS Word 2007 XML' --outdir "$out" \
    dipnot.fodt >/dev/null
mv "$out/dipnot.docx" dipnot-libreoffice.docx
rm -rf "$profile" "$out"
pandoc -f markdown dipnot.md -o dipnot-pandoc.docx
