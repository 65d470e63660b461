# Bash completion for corvex-cli.
_corvex_cli()
{
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            convert|extract|info|verify|help) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        -o|--output-dir) _filedir -d; return ;;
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
        _filedir '@(h264|h265|hevc|264|265|mp4)'
    else
        _filedir '@(h264|h265|hevc|264|265)'
    fi
}
complete -F _corvex_cli corvex-cli
