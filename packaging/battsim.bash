# bash completion for battsim: its commands, each command's options as its
# own --help lists them, observables after --columns, and the files each
# place takes (scenarios, sweep plans, outputs).
_battsim_options() {
  "$1" ${2:+"$2"} --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u
}

_battsim() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi
  local program=${words[0]} command=
  if [[ $cword -gt 1 ]]; then
    case ${words[1]} in
      run | fuzz | sweep) command=${words[1]} ;;
    esac
  fi

  case $prev in
    --columns)
      local fields
      fields=$("$program" --fields 2>/dev/null | awk '{print $1}')
      local head=${cur%,*}
      if [[ $head == "$cur" ]]; then head=; else head=$head,; fi
      COMPREPLY=($(compgen -P "$head" -W "$fields" -- "${cur##*,}"))
      return
      ;;
    --trace | --out) COMPREPLY=($(compgen -f -X '!*.csv' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --chart) COMPREPLY=($(compgen -f -X '!*.svg' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --vcd) COMPREPLY=($(compgen -f -X '!*.vcd' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --json | --junit | --print | --shrink | --known) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --for | --every | --vcd-from | --vcd-for | --seed | --preempt | --jobs | --schedules | --hours | --shard)
      return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_battsim_options "$program" "$command")" -- "$cur"))
  elif [[ $cword -eq 1 ]]; then
    COMPREPLY=($(compgen -W "run fuzz sweep" -- "$cur") $(compgen -f -X '!*.scn' -- "$cur") $(compgen -d -- "$cur"))
  elif [[ $command == sweep ]]; then
    COMPREPLY=($(compgen -f -X '!*.plan' -- "$cur") $(compgen -d -- "$cur"))
  else
    COMPREPLY=($(compgen -f -X '!*.scn' -- "$cur") $(compgen -d -- "$cur"))
  fi
}
complete -F _battsim -o filenames battsim
