# bash completion for velm: its DOS-style switches (/Npages:4, /BORder:Box)
# and their long options (--npages=4, --border=box), the one-letter options
# of enscript, a2ps and lp users (-2, -P and the spooler's queues, -M and
# the papers), their keywords, the printer commands (--add-printer and its
# --target, --remove-printer: the spooler's queues; --release), and
# file names for file specs and for /Output and /PRologue, quoted as bash
# quotes file names. The switches are those `velm --help` lists (made from
# the program's own switch table): names and keywords as the help screen
# writes them, the minimum abbreviation in capitals.

# Fills _velm_switches (/Name, "/Name:" when it takes a value) and
# _velm_long (--name, "--name=" when it takes one) from the help once.
_velm_load_switches() {
  [[ ${#_velm_switches[@]} -gt 0 ]] && return
  _velm_switches=()
  _velm_long=()
  _velm_short=()
  local line slash long
  while IFS= read -r line; do
    # The one-letter options of other tools' users ("  -P QUEUE  ...").
    if [[ $line =~ ^\ \ (-[^[:space:]-]) ]]; then
      _velm_short+=("${BASH_REMATCH[1]}")
      continue
    fi
    [[ $line =~ ^\ \ (/[A-Za-z]+)([:-]?).*\ (--[a-z]+)(=?) ]] || continue
    slash=${BASH_REMATCH[1]}
    long=${BASH_REMATCH[3]}${BASH_REMATCH[4]}
    [[ ${BASH_REMATCH[2]} == : ]] && slash+=:
    [[ $long == --no ]] && long=--${slash:1} long=${long,,}
    [[ " ${_velm_switches[*]} " == *" $slash "* ]] || _velm_switches+=("$slash")
    [[ " ${_velm_long[*]} " == *" $long "* ]] || _velm_long+=("$long")
  done < <("${VELM_PROGRAM:-velm}" --help 2>/dev/null)
}

# The keywords of a keyword switch, by its full name in capitals.
_velm_keywords() {
  case "$1" in
    BOOKLET) echo "Custom Fullpage Dropshadow" ;;
    HIGHLIGHT) echo "Auto Color Mono asm c c++ c# cmake css diff dockerfile fortran fortran77 go haskell html ini java javascript json lua make pascal perl php python roff ruby rust scss sh sql toml typescript xml yaml" ;;
    BORDER) echo "None Box Dropshadow" ;;
    FEED) echo "Continuous Manual Both BOTHFile 2pass 2PFlat Fronts BAcks Rbacks Duplex" ;;
    MODE) echo "Automatic AScii Ps Wp5 Vp2 PS1 Mw WIndows" ;;
    NETACCESS) echo "Criterr Wait Fail" ;;
    ORIENT) echo "Automatic Portrait Landscape" ;;
    PAPER) echo "Letter LEGal Double Half A4 B5" ;;
  esac
}

# The switch a typed name selects (as the program looks it up: the first,
# in table order, that begins with the name and whose capitals it covers),
# as its full name in capitals; nothing when none does.
_velm_switch_named() {
  local typed=${1^^} s full caps
  for s in "${_velm_switches[@]}"; do
    s=${s#/}; s=${s%:}
    full=${s^^}
    caps=${s%%[a-z]*}
    if [[ $full == "$typed"* && ${#typed} -ge ${#caps} ]]; then
      echo "$full"
      return
    fi
  done
}

# The word as the shell will pass it: quotes removed, escapes taken.
_velm_dequote() {
  local s=$1 out="" quote="" c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    if [[ -n $quote ]]; then
      if [[ $c == "$quote" ]]; then
        quote=""
      elif [[ $quote == '"' && $c == \\ && $((i + 1)) -lt ${#s} ]]; then
        i=$((i + 1))
        out+=${s:i:1}
      else
        out+=$c
      fi
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
    elif [[ $c == \\ ]]; then
      i=$((i + 1))
      out+=${s:i:1}
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

# The last word of the line as typed: from the last blank that no quote or
# backslash protects.
_velm_last_word() {
  local s=$1 quote="" c i start=0
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    if [[ -n $quote ]]; then
      [[ $c == "$quote" ]] && quote=""
      [[ $quote == '"' && $c == \\ ]] && i=$((i + 1))
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
    elif [[ $c == \\ ]]; then
      i=$((i + 1))
    elif [[ $c == [[:space:]] ]]; then
      start=$((i + 1))
    fi
  done
  printf '%s' "${s:start}"
}

# Names of files and folders beginning with the text, folders with a "/"
# ("." and ".." left out).
_velm_files() {
  local f
  while IFS= read -r f; do
    [[ ${f##*/} == . || ${f##*/} == .. ]] && continue
    [[ -d $f ]] && f="$f/"
    printf '%s\n' "$f"
  done < <(compgen -f -- "$1")
}

_velm() {
  _velm_load_switches
  # The word as typed, to the cursor: bash splits words at ':' and '=',
  # which a switch holds.
  local line=${COMP_LINE:0:COMP_POINT}
  local raw cur
  raw=$(_velm_last_word "$line")
  cur=$(_velm_dequote "$raw")
  local candidates=() c
  # The word before, for the value of a one-letter option ("-P office").
  local before=${line%"$raw"} previous
  while [[ $before == *[[:space:]] ]]; do before=${before%?}; done
  previous=$(_velm_dequote "$(_velm_last_word "$before")")
  if [[ ($previous == -P || $previous == -d || $previous == --target ||
    $previous == --remove-printer) && $cur != -* ]]; then
    for c in $(lpstat -e 2>/dev/null); do
      [[ $c == "$cur"* ]] && candidates+=("$c")
    done
  elif [[ $previous == -M && $cur != -* ]]; then
    for c in Letter Legal Double Half A4 B5; do
      [[ ${c^^} == "${cur^^}"* ]] && candidates+=("$c")
    done
  elif [[ $cur == /* && $cur != /*/* && $cur != *[:=]* ]]; then
    for c in "${_velm_switches[@]}"; do
      [[ ${c^^} == "${cur^^}"* ]] && candidates+=("$c")
    done
    [[ $cur == "/?" || $cur == "/" ]] && candidates+=("/?")
    # A word no switch begins with is a path from the root.
    [[ ${#candidates[@]} -eq 0 ]] && mapfile -t candidates < <(_velm_files "$cur")
  elif [[ $cur =~ ^(/[^/:=]*|--[a-z]+)([:=])(.*)$ ]]; then
    local head=${BASH_REMATCH[1]}${BASH_REMATCH[2]} value=${BASH_REMATCH[3]}
    local name typed=${BASH_REMATCH[1]}
    if [[ $typed == --* ]]; then
      name=${typed#--}
      name=${name^^}
    else
      name=$(_velm_switch_named "${typed#/}")
    fi
    case "$name" in
      OUTPUT | PROLOGUE)
        mapfile -t candidates < <(_velm_files "$value")
        if [[ $name == OUTPUT ]]; then
          for c in PRN CON NUL LPT1 LPT2 LPT3 COM1 COM2 COM3 COM4 -; do
            [[ ${c^^} == "${value^^}"* ]] && candidates+=("$c")
          done
        fi
        ;;
      *)
        for c in $(_velm_keywords "$name"); do
          [[ $typed == --* ]] && c=${c,,}
          [[ ${c^^} == "${value^^}"* ]] && candidates+=("$c")
        done
        ;;
    esac
    for c in "${!candidates[@]}"; do candidates[c]=$head${candidates[c]}; done
  elif [[ $cur == --no-* ]]; then
    for c in "${_velm_long[@]}"; do
      c=--no-${c#--}
      c=${c%=}
      [[ $c == "$cur"* && $c != --no-help ]] && candidates+=("$c")
    done
  elif [[ $cur == -* ]]; then
    # The host's own options; --target only names the queue of --add-printer.
    local own=(--quiet --version --lp-option --title --add-printer --remove-printer --release)
    [[ " ${COMP_LINE} " == *" --add-printer "* ]] && own+=(--target)
    for c in "${_velm_long[@]}" "${own[@]}" -h -o -q "${_velm_short[@]}" -; do
      [[ $c == "$cur"* ]] && candidates+=("$c")
    done
  else
    mapfile -t candidates < <(_velm_files "$cur")
  fi

  # What bash replaces is the part of the word after its last break
  # character that no quote or backslash protects.
  local breaks=${COMP_WORDBREAKS:-$' \t\n"\'><=;|&(:'} i quote="" ch prefix="" end=-1
  for ((i = 0; i < ${#raw}; i++)); do
    ch=${raw:i:1}
    if [[ -n $quote ]]; then
      [[ $ch == "$quote" ]] && quote=""
      [[ $quote == '"' && $ch == \\ ]] && i=$((i + 1))
    elif [[ $ch == "'" || $ch == '"' ]]; then
      quote=$ch
    elif [[ $ch == \\ ]]; then
      i=$((i + 1))
    elif [[ $breaks == *"$ch"* ]]; then
      end=$i
    fi
  done
  ((end >= 0)) && prefix=$(_velm_dequote "${raw:0:end+1}")
  COMPREPLY=()
  for c in "${candidates[@]}"; do COMPREPLY+=("${c#"$prefix"}"); done
  # File names are quoted as bash quotes them when it inserts them (a blank,
  # a quote or a "$" in a name), as for any other command.
  for c in "${COMPREPLY[@]}"; do
    if [[ -e ${c%/} ]]; then
      compopt -o filenames 2>/dev/null
      break
    fi
  done
  # A switch waiting for its value, or a folder, goes on without a blank.
  for c in "${candidates[@]}"; do
    if [[ $c == *[:=/] ]]; then
      compopt -o nospace 2>/dev/null
      break
    fi
  done
}

complete -F _velm velm
