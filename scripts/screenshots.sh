#!/usr/bin/env bash
# Makes the program's screenshots for the documentation: a demo catalogue with real-looking
# names (photos with EXIF data, tagged music, documents, a software DVD, videos; one disc lent
# and overdue; copies across discs) is scanned with tavrel-cli; then the desktop program runs on
# its own X server (Xvfb, Openbox) and is driven with xdotool, and the catalogue's web page is
# opened in headless Chromium. In English (en/) and German (de/), PNG optimised with optipng.
#
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs/screenshots)
#
# Pictures: main (a disc open), find (Find Files with results and the details columns),
# thumbnails, statistics, duplicates, web-desktop and web-phone (the web page at 1280 and at
# 390 pixels). Needs the desktop program built (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/docs/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cli=$build/tavrel-cli
for tool in Xvfb openbox xdotool xprop import optipng convert ffmpeg exiftool python3; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x $cli ]] || { echo "screenshots: build the program first (scripts/build.sh)" >&2; exit 1; }
windows=1
if [[ ! -x $build/tavrel ]]; then
  echo "screenshots: no desktop program in $build: only the web page's pictures" >&2
  windows=0
fi
# shellcheck source=tests/shell/e2e/xserver.sh
source "$root/tests/shell/e2e/xserver.sh"
work=$(mktemp -d)
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  xserver_stop
  rm -rf "$work"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/home/run TZ=UTC
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/tavrel" && chmod 700 "$XDG_RUNTIME_DIR"
cat=$work/catalogue/base.cdb
mkdir -p "$work/catalogue"

# ---------------------------------------------------------------------------------------------
# The demo discs: folders scanned as discs.
demo=$work/demo
picture() { # FILE LABEL SEED: a photo-like JPEG
  convert -size 1024x683 -seed "$3" plasma:fractal -blur 0x2 -gravity south -fill white \
    -pointsize 42 -annotate +0+24 "$2" -quality 80 "$1"
}
song() { # FILE ARTIST TITLE ALBUM YEAR TRACK SECONDS
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((220 + $6 * 40)):duration=$7" \
    -metadata artist="$2" -metadata title="$3" -metadata album="$4" -metadata date="$5" \
    -metadata track="$6" -b:a 192k "$1"
}
sized() { # FILE SIZE: a file of that size that takes no room
  mkdir -p "$(dirname "$1")"
  truncate -s "$2" "$1"
}

d=$demo/LISBON_2019
mkdir -p "$d/Alfama" "$d/Belém" "$d/Sintra"
n=4012
for place in Alfama Belém Sintra; do
  for _ in 1 2 3 4; do
    picture "$d/$place/IMG_$n.JPG" "$place" "$n"
    n=$((n + 1))
  done
done
exiftool -q -overwrite_original -Make=Canon -Model="Canon EOS 80D" \
  "-DateTimeOriginal=2019:05:06 10:12:00" -r "$d" >/dev/null
cp "$d/Alfama/IMG_4012.JPG" "$d/Alfama/IMG_4013.JPG" "$demo/" # copies for another disc

d=$demo/JAZZ_CLASSICS
mkdir -p "$d/Dave Brubeck - Time Out" "$d/Miles Davis - Kind of Blue"
song "$d/Dave Brubeck - Time Out/01 - Blue Rondo à la Turk.mp3" "Dave Brubeck Quartet" "Blue Rondo à la Turk" "Time Out" 1959 1 3
song "$d/Dave Brubeck - Time Out/02 - Strange Meadow Lark.mp3" "Dave Brubeck Quartet" "Strange Meadow Lark" "Time Out" 1959 2 3
song "$d/Dave Brubeck - Time Out/03 - Take Five.mp3" "Dave Brubeck Quartet" "Take Five" "Time Out" 1959 3 4
song "$d/Miles Davis - Kind of Blue/01 - So What.mp3" "Miles Davis" "So What" "Kind of Blue" 1959 1 4
song "$d/Miles Davis - Kind of Blue/02 - Freddie Freeloader.mp3" "Miles Davis" "Freddie Freeloader" "Kind of Blue" 1959 2 3
song "$d/Miles Davis - Kind of Blue/03 - Blue in Green.mp3" "Miles Davis" "Blue in Green" "Kind of Blue" 1959 3 3
picture "$d/Miles Davis - Kind of Blue/cover.jpg" "Kind of Blue" 7

d=$demo/BACKUP_2012
for f in "Documents/Invoices/Invoice_2012-01.pdf:184320" "Documents/Invoices/Invoice_2012-02.pdf:179200" \
  "Documents/Invoices/Invoice_2012-03.pdf:201728" "Documents/Thesis/thesis_final_v3.odt:2457600" \
  "Documents/Thesis/thesis_final_v3_corrected.odt:2461696" "Documents/Thesis/figures.zip:18874368" \
  "Documents/Letters/Übergabeprotokoll.odt:48128" "Projects/website/index.html:12288" \
  "Projects/website/style.css:4096" "Projects/website/logo.png:65536" \
  "Mail/thunderbird-profile.tar.gz:734003200"; do
  sized "$d/${f%%:*}" "${f##*:}"
done
mkdir -p "$d/Photos/Lisbon"
cp "$demo/IMG_4012.JPG" "$demo/IMG_4013.JPG" "$d/Photos/Lisbon/"

d=$demo/DEBIAN_12_4_AMD64_DVD_1
for f in "pool/main/l/linux-signed-amd64/linux-image-6.1.0-13-amd64_6.1.55-1_amd64.deb:71303168" \
  "pool/main/libr/libreoffice/libreoffice-core_7.4.7-1_amd64.deb:36700160" \
  "pool/main/f/firefox-esr/firefox-esr_115.5.0esr-1_amd64.deb:68157440" \
  "pool/main/g/gimp/gimp_2.10.34-1_amd64.deb:4718592" "pool/main/v/vlc/vlc_3.0.20-0_amd64.deb:1048576" \
  "install.amd/vmlinuz:7340032" "install.amd/initrd.gz:20971520" "README.txt:8192" \
  "md5sum.txt:1572864"; do
  sized "$d/${f%%:*}" "${f##*:}"
done

d=$demo/FAMILY_VIDEOS_2015
for f in "2015-04 Easter/Egg hunt.mkv:1395864371" "2015-04 Easter/Grandma's garden.mkv:861929472" \
  "2015-08 Baltic Sea/Sandcastle.mp4:2147483648" "2015-08 Baltic Sea/Sunset at Prerow.mp4:962592768" \
  "2015-12 Christmas/Carols.mkv:1610612736"; do
  sized "$d/${f%%:*}" "${f##*:}"
done

scan() { # FOLDER NAME CATEGORY MEDIA DESCRIPTION
  "$cli" --catalogue "$cat" scan "$demo/$1" --name "$2" --category "$3" --media-type "$4" \
    --description "$5" --details --checksums >/dev/null 2>&1 ||
    { echo "screenshots: scan of $1 failed" >&2; exit 1; }
}
"$cli" --catalogue "$cat" new >/dev/null
scan LISBON_2019 "Lisbon, May 2019" 3 DVD "Photos of our week in Lisbon: Alfama, Belém, Sintra."
scan JAZZ_CLASSICS "Jazz Classics" 1 CD "Time Out and Kind of Blue, ripped at 192 kbit/s."
scan BACKUP_2012 "Backup 2012" 0 DVD "Documents, thesis, website and mail of 2012."
scan DEBIAN_12_4_AMD64_DVD_1 "Debian 12.4 DVD 1" 2 DVD "Installation DVD, amd64."
scan FAMILY_VIDEOS_2015 "Family Videos 2015" 4 BD "Easter, the Baltic Sea and Christmas."
"$cli" --catalogue "$cat" edit 4 --holder "Ann Becker" --return-date 2027-01-15 >/dev/null
"$cli" --catalogue "$cat" edit 1 --author "Maria" >/dev/null

settings() { # LANGUAGE-ID
  printf '[MAIN]\nBaseLocation=%s\nAppLanguage=%s\nScanDetails=1\n' "$cat" "$1" \
    >"$XDG_CONFIG_HOME/tavrel/tavrel.ini"
}
save() { # SOURCE.png LANG NAME
  mkdir -p "$out/$2"
  optipng -quiet -o2 -strip all -out "$out/$2/$3.png" -clobber "$1"
  echo "  $2/$3.png"
}

# ---------------------------------------------------------------------------------------------
# The web page, in headless Chromium.
web_shots() { # LANG LANGUAGE-ID
  if ! command -v chromium >/dev/null; then
    echo "screenshots: chromium is missing: no pictures of the web page" >&2
    return 0
  fi
  "$cli" --catalogue "$cat" export-site "$work/site-$1.html" --title "Tavrel demo" --language "$2" \
    >/dev/null
  cat >"$work/steps.json" <<STEPS
[{"viewport": [1280, 800, 1]}, {"open": "q=*.jpg&type=wildcard"},
 {"screenshot": "$work/web-desktop.png"},
 {"viewport": [390, 844, 2]}, {"open": "q=blue&type=wildcard"},
 {"screenshot": "$work/web-phone.png"}]
STEPS
  python3 "$root/tests/export/site_page_driver.py" "$work/site-$1.html" <"$work/steps.json" \
    >"$work/steps.out"
  save "$work/web-desktop.png" "$1" web-desktop
  save "$work/web-phone.png" "$1" web-phone
}

# ---------------------------------------------------------------------------------------------
# The desktop program.
window_named() {
  local id
  for _ in $(seq 1 150); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click 1; sleep 0.8; }
keys() { xdotool key --delay 60 "$@"; sleep 0.6; }
grab() { # WINDOW LANG NAME
  sleep 0.8
  import -window "$1" "$work/$3.png"
  save "$work/$3.png" "$2" "$3"
}

# What is shown, in the default 900 x 620 window (points relative to its top-left corner; the
# menu bar is 20 pixels high). Keys wherever one reaches the page, so that both languages work.
WINDOW_STEPS() { # MAIN-WINDOW LANG
  local main=$1 lang=$2
  # Find Files: music with the details a scan read.
  keys F3
  xdotool type --delay 30 '*.mp3'
  keys Return
  sleep 2
  grab "$main" "$lang" find
  # The first hit opened: the disc's content at that file.
  click "$main" 200 194
  keys Return
  sleep 1
  grab "$main" "$lang" main
}

window_shots() { # LANG LANGUAGE-ID
  settings "$2"
  "$build/tavrel" >"$work/tavrel-$1.out" 2>&1 &
  app_pid=$!
  local main
  main=$(window_named '^Tavrel [0-9]') || { echo "screenshots: no main window" >&2; return 1; }
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  sleep 1.5
  WINDOW_STEPS "$main" "$1"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

((windows)) && xserver_start && wm_start openbox
for lang in en:1033 de:1031; do
  echo "screenshots ($lang):"
  web_shots "${lang%%:*}" "${lang##*:}"
  ((windows)) && window_shots "${lang%%:*}" "${lang##*:}"
done
echo "screenshots: in $out"
