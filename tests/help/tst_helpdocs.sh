#!/usr/bin/env bash
# tst_helpdocs.sh BIN_DIR HELPDOC_EXE
# The two help documents exist beside the executables, are several pages long, carry their
# chapters' headings in their own language (Chinese text extractable, so drawn with a real CJK
# font that is embedded), page numbers and the screenshots, hold each line once (no hidden copy
# at a page break) and keep commands on one line; the generator refuses a missing image
# or font instead of writing a document with holes or boxes.
set -u
bin=$1 helpdoc=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in pdfinfo pdftotext pdffonts pdfimages; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (Debian package poppler-utils)"; exit 1; }
done

# White space as the layout broke the lines, and the typographic ligatures spelled out.
squeeze() { tr -d ' \t\n\f' | sed 's/ﬁ/fi/g; s/ﬂ/fl/g; s/ﬀ/ff/g; s/ﬃ/ffi/g; s/ﬄ/ffl/g'; }

check_document() {
    local pdf=$1 font=$2 title=$3 min_pages=$4 min_images=$5
    shift 5
    if [ ! -s "$pdf" ]; then
        fail "$pdf was not built"
        return
    fi
    local pages
    pages=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
    [ "${pages:-0}" -ge "$min_pages" ] || fail "$pdf has ${pages:-0} pages, expected at least $min_pages"
    pdfinfo "$pdf" | grep -q '^Page size:.*(A4)' || fail "$pdf is not A4"

    local text
    text=$(pdftotext -enc UTF-8 "$pdf" - | squeeze)
    local heading
    for heading in "$@"; do
        case "$text" in
        *"$(printf '%s' "$heading" | squeeze)"*) ;;
        *) fail "$pdf: heading \"$heading\" not found" ;;
        esac
    done
    # The footer of the first and of the last page.
    pdftotext -f 1 -l 1 "$pdf" - | grep -q "^1 / $pages\$" || fail "$pdf: no page number 1 / $pages on page 1"
    pdftotext -f "$pages" -l "$pages" "$pdf" - | grep -q "^$pages / $pages\$" || fail "$pdf: no page number on the last page"

    pdffonts "$pdf" | awk -v f="$font" 'index($1, f) && $(NF - 4) == "yes" { ok = 1 } END { exit !ok }' ||
        fail "$pdf: font $font not embedded: $(pdffonts "$pdf" | tail -n +3 | awk '{ print $1 }' | tr '\n' ' ')"
    local images
    images=$(pdfimages -list "$pdf" | tail -n +3 | wc -l)
    [ "$images" -ge "$min_images" ] || fail "$pdf holds $images images, expected at least $min_images"

    # Text hidden under the clip at a page break turns up twice in a search: the last lines of a
    # page must not come back at the top of the next one.
    local page tail head twice
    for ((page = 1; page < pages; page++)); do
        tail=$(pdftotext -enc UTF-8 -f "$page" -l "$page" "$pdf" - | grep -v '^[[:space:]]*$' |
            grep -v "^$page / $pages\$" | grep -vxF "$title" | tail -n 3)
        head=$(pdftotext -enc UTF-8 -f $((page + 1)) -l $((page + 1)) "$pdf" - | grep -v '^[[:space:]]*$' | head -n 3)
        twice=$(grep -xF -f <(printf '%s\n' "$tail") <<<"$head")
        [ -z "$twice" ] || fail "$pdf: pages $page and $((page + 1)) both hold: $twice"
    done
    # Commands in the text are never split across lines.
    local layout command
    layout=$(pdftotext -enc UTF-8 -layout "$pdf" - | sed 's/\xc2\xa0/ /g')
    for command in "qm3 --lang en" "qm3 --lang zh"; do
        grep -qF -- "$command" <<<"$layout" || fail "$pdf: \"$command\" is broken across lines"
    done
    if grep -nE '(^| )--$' <<<"$layout"; then
        fail "$pdf: a line ends inside an option (above)"
    fi
}

check_document "$bin/RZ-HelpENS-V1.00.pdf" DejaVuSans "QM3 Help" 6 7 \
    "QM3 control program: Help" "Getting started" "Connecting" "RS485" "The panel" "Programs and PC files" \
    "The two locks" "System settings" "Firmware upgrade over USB" "Communication log" \
    "The command line: qm3ctl" "Troubleshooting" "70-qm3-processor.rules" "dialout"
check_document "$bin/RZ-HelpCHS-V1.00.pdf" WenQuanYiMicroHei "QM3 帮助" 6 7 \
    "QM3 控制程序帮助" "入门" "连接" "面板" "程序和电脑文件" "两种锁定" "系统设置" "通过 USB 升级固件" \
    "通信记录" "命令行工具 qm3ctl" "故障排除" "搜索ID" "70-qm3-processor.rules" "dialout"

# The generator's refusals: each leaves no document behind and says why.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '# Title\n\n![shot](images/none.png)\n' >"$work/missing.md"
printf '# Title\n\nText.\n' >"$work/plain.md"
expect_refusal() {
    local what=$1 pattern=$2
    shift 2
    local out
    out=$("$helpdoc" "$@" 2>&1)
    local rc=$?
    [ "$rc" -ne 0 ] || fail "$what: exit status 0"
    printf '%s' "$out" | grep -q -- "$pattern" || fail "$what: message \"$out\" does not say \"$pattern\""
}
expect_refusal "missing image" "images/none.png" --font "DejaVu Sans" "$work/missing.md" "$work/missing.pdf"
[ ! -e "$work/missing.pdf" ] || [ ! -s "$work/missing.pdf" ] || fail "missing image: a PDF was written"
expect_refusal "unknown font" "No Such Family" --font "No Such Family" "$work/plain.md" "$work/font.pdf"
expect_refusal "no output" "usage" --font "DejaVu Sans" "$work/plain.md"
expect_refusal "unreadable input" "nothere.md" --font "DejaVu Sans" "$work/nothere.md" "$work/x.pdf"
expect_refusal "unwritable output" "cannot be written" --font "DejaVu Sans" "$work/plain.md" "$work/no/dir/x.pdf"
# And a plain document is written.
"$helpdoc" --font "DejaVu Sans" "$work/plain.md" "$work/plain.pdf" >/dev/null 2>&1 && [ -s "$work/plain.pdf" ] ||
    fail "a plain document was not written"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "help documents: all checks passed"
