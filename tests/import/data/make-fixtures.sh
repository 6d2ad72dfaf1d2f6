#!/bin/sh
# Rebuilds the PDFs from their LibreOffice sources (flat ODF text files):
# an unbordered table followed by a code line and a page in two columns,
# and a three-level list with the Symbol and Wingdings bullets followed by
# an indented quote.
set -e
cd "$(dirname "$0")"
profile=$(mktemp -d)
soffice -env:UserInstallation="file://$profile" --headless --convert-to pdf tablo.fodt madde.fodt >/dev/null
rm -rf "$profile"
