# The locale of a German player's machine for the programs run under Wine:
# de_DE.UTF-8, from which Wine takes the ANSI code page 1252, the OEM code
# page 850 and the user locale 0407, and with which it writes Unix file names
# in UTF-8 (under a locale of another character set, names such as "Größe"
# cannot be created at all). Debian ships the locale's sources (package
# locales) but compiles only the locales chosen at installation, so it is
# compiled once into the project's build folder and found through LOCPATH.
use_german_locale() {
    local folder="$1/build/locale" partial
    if [ ! -f "$folder/de_DE.UTF-8/LC_CTYPE" ]; then
        mkdir -p "$folder" && partial=$(mktemp -d "$folder/.partial.XXXXXX") || return 1
        localedef -i de_DE -f UTF-8 "$partial/de_DE.UTF-8" >/dev/null 2>&1
        # Runs started together race here: the first rename wins.
        [ -f "$partial/de_DE.UTF-8/LC_CTYPE" ] &&
            mv -T "$partial/de_DE.UTF-8" "$folder/de_DE.UTF-8" 2>/dev/null
        rm -rf "$partial"
        if [ ! -f "$folder/de_DE.UTF-8/LC_CTYPE" ]; then
            echo "cannot compile the locale de_DE.UTF-8 (package locales)" >&2
            return 1
        fi
    fi
    export LOCPATH=$folder
    # Bash itself cannot load the locale from LOCPATH, and would say so.
    export LC_ALL=de_DE.UTF-8 2>/dev/null
}
