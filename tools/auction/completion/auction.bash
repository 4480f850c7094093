# bash completion for auction: commands, their options and the global ones,
# read from the tool's own help so that they never fall out of step with it.

_auction_commands() {
  "$1" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p'
}

_auction_options() {
  "$1" "$2" --help 2>/dev/null | sed -n '/^Options:/,/^$/s/^  \(--[a-z-]*\).*/\1/p'
}

_auction() {
  local cur prev tool command word i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  tool=${COMP_WORDS[0]}
  if [[ $prev == --db ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == --db ]]; then
      ((i++))
    elif [[ $word != -* ]]; then
      command=$word
      break
    fi
  done
  if [[ $cur == -* ]]; then
    local options="--db --json --help --version"
    [[ -n $command && $command != help ]] && options+=" $(_auction_options "$tool" "$command")"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [[ -z $command || $command == help ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_auction_commands "$tool") help" -- "$cur")
  fi
}
complete -F _auction auction
