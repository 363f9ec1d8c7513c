# bash completion for vu2vu-cli
# Subcommands and options are read from the program's own --help, so the
# completion follows the program as it changes.

_vu2vu_cli_words()
{
    # The subcommands listed under "SUBCOMMANDS:" (or "Subcommands:"), then every --option.
    "$@" --help 2>/dev/null | awk '
        /^[A-Za-z ]*[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:/ { sub_ = 1; next }
        /^[^ ]/ { sub_ = 0 }
        sub_ && /^  [a-z]/ { print $1 }
        { while (match($0, /--[a-z][a-z0-9-]*/)) { print substr($0, RSTART, RLENGTH); $0 = substr($0, RSTART + RLENGTH) } }
    ' | sort -u
}

_vu2vu_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    case $prev in
        --kind) mapfile -t COMPREPLY < <(compgen -W "archive item file pxl" -- "$cur"); return ;;
        --platform) mapfile -t COMPREPLY < <(compgen -W "pc ps1" -- "$cur"); return ;;
        --backup) mapfile -t COMPREPLY < <(compgen -W "off first latest" -- "$cur"); return ;;
        --depth) mapfile -t COMPREPLY < <(compgen -W "4 8 16" -- "$cur"); return ;;
    esac

    # The subcommand path typed so far (words that are neither options nor their values).
    local -a path=("${COMP_WORDS[0]}")
    local i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ $word == -* ]] && break
        case $(_vu2vu_cli_words "${path[@]}") in
            *$'\n'"$word"$'\n'* | "$word"$'\n'* | *$'\n'"$word" ) path+=("$word") ;;
            *) break ;;
        esac
    done

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_vu2vu_cli_words "${path[@]}" | grep '^-')" -- "$cur")
        return
    fi
    local subs
    subs=$(_vu2vu_cli_words "${path[@]}" | grep -v '^-')
    if [[ -n $subs && ${#path[@]} -eq $COMP_CWORD ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$subs" -- "$cur")
        return
    fi
    # Arguments are game files, pictures and folders.
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
}

complete -F _vu2vu_cli vu2vu-cli
