# bash completion for kestrel-cli and kestrel-routersim, installed under
# each program's name where bash-completion looks for it.
#
# The options, and which of them take a value, are read from the program's
# own --help, so the completion knows the options of the installed version.
# Values: the choices --help lists (on|off, {ascii,sjis,eucjp}, ...), file
# names for FILE options and --transcript, nothing for other values.

# The help's option lines: "NAME VALUE" pairs, VALUE empty for a flag.
_kestrel_options() {
    "$1" --help 2>/dev/null | sed -n \
        's/^  \{1,2\}\(-h,\)\{0,1\}\(--[a-z][a-z0-9-]*\)\( \([A-Z][^ ]*\|[a-z]*|[^ ]*\)\)\{0,1\}.*/\2 \4/p'
}

_kestrel() {
    local cur prev words cword
    _init_completion || return

    local options value
    options=$(_kestrel_options "$1")
    value=$(awk -v option="$prev" '$1 == option { print $2 }' <<<"$options")
    case $value in
    Excludes:* | Needs:* | "") ;;
    *FILE* | TEXT*)
        if [[ $value == *FILE* || $prev == --transcript ]]; then
            _filedir
            return
        fi
        ;;&
    *\{*\}*)
        local choices=${value#*\{}
        choices=${choices%%\}*}
        COMPREPLY=($(compgen -W "${choices//,/ }" -- "$cur"))
        return
        ;;
    *'|'*)
        COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur"))
        return
        ;;
    *)
        return
        ;;
    esac

    COMPREPLY=($(compgen -W "$(awk '{ print $1 }' <<<"$options")" -- "$cur"))
}
complete -F _kestrel kestrel-cli kestrel-routersim
