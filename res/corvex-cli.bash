# Bash completion for corvex-cli. bash-completion loads it on demand; without
# bash-completion it works too once sourced (". /usr/share/bash-completion/
# completions/corvex-cli" in ~/.bashrc), with bash's own word splitting and
# file name completion in place of bash-completion's.

# Names of folders, or with -d only, or of folders and files ending in one of
# the extensions given as @(a|b|...), in either letter case.
_corvex_cli_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
        return
    fi
    local IFS=$'\n' ext
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
    [[ $1 == -d ]] && return
    local exts=${1:2:${#1}-3} # @(a|b) -> a|b
    for ext in ${exts//|/$'\n'}; do
        COMPREPLY+=($(compgen -f -X "!*.$ext" -- "$cur") $(compgen -f -X "!*.${ext^^}" -- "$cur"))
    done
}

_corvex_cli()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            convert|extract|info|verify|help) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        -o|--output-dir) _corvex_cli_files -d; return ;;
        --timing) COMPREPLY=($(compgen -W 'header audio' -- "$cur")); return ;;
        --on-exists) COMPREPLY=($(compgen -W 'fail skip suffix overwrite' -- "$cur")); return ;;
        -j|--jobs) COMPREPLY=($(compgen -W '1 2 4 8' -- "$cur")); return ;;
    esac

    local options
    case $command in
        "") COMPREPLY=($(compgen -W 'convert extract info verify help --help --version' -- "$cur")); return ;;
        help) COMPREPLY=($(compgen -W 'convert extract info verify' -- "$cur")); return ;;
        convert) options='-o --output-dir --on-exists --overwrite --timing --salvage --hash -j --jobs --json --progress -q --quiet -v --verbose --help' ;;
        extract) options='-o --output-dir --wav --salvage --json --help' ;;
        info) options='--salvage --json --help' ;;
        verify) options='--salvage --timing --json --help' ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == verify ]]; then
        _corvex_cli_files '@(h264|h265|hevc|264|265|mp4)'
    else
        _corvex_cli_files '@(h264|h265|hevc|264|265)'
    fi
}
complete -F _corvex_cli corvex-cli
