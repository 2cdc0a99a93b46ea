# bash completion for velm: its DOS-style switches (/Npages:4, /BORder:Box),
# their keywords, and file names for file specs and for /Output and
# /PRologue. Switch names and keywords are written as the help screen
# writes them: the minimum abbreviation in capitals.

_velm_switches=(
  /ACross /Booklet: /BORder: /CLone /COlumns: /Copies: /Feed: /FOnt: /Help /HFont: /HIghlight: /IDler
  /Lines: /Mode: /NETaccess: /Npages: /NUmber: /ORient: /Output: /Pages: /PAPer: /PFill:
  /PHeader: /PMargins: /PREscan /PRologue: /REtry: /SPread: /TAbsize: /TImeout: /TOCFrom:
  /TOCTo: /Truncate /UCopies: /VHeader: /VHGray: /VMargins:
)

# The keywords of a keyword switch, by its full name in capitals.
_velm_keywords() {
  case "$1" in
    BOOKLET) echo "Custom Fullpage Dropshadow" ;;
    HIGHLIGHT) echo "Auto Color Mono asm c c++ c# cmake css diff dockerfile fortran fortran77 go haskell html java javascript json lua make pascal perl php python roff ruby rust sh sql toml typescript xml yaml" ;;
    BORDER) echo "None Box Dropshadow" ;;
    FEED) echo "Continuous Manual Both BOTHFile 2pass 2PFlat Fronts BAcks Rbacks" ;;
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
  # The word as typed, to the cursor: bash splits words at ':' and '=',
  # which a switch holds.
  local line=${COMP_LINE:0:COMP_POINT}
  local cur=${line##*[[:space:]]}
  local candidates=() c
  if [[ $cur == /* && $cur != /*/* && $cur != *[:=]* ]]; then
    for c in "${_velm_switches[@]}"; do
      [[ ${c^^} == "${cur^^}"* ]] && candidates+=("$c")
    done
    [[ $cur == "/?" || $cur == "/" ]] && candidates+=("/?")
    # A word no switch begins with is a path from the root.
    [[ ${#candidates[@]} -eq 0 ]] && mapfile -t candidates < <(_velm_files "$cur")
  elif [[ $cur == /* && $cur =~ ^(/[^/:=]*)([:=])(.*)$ ]]; then
    local head=${BASH_REMATCH[1]}${BASH_REMATCH[2]} value=${BASH_REMATCH[3]}
    local name
    name=$(_velm_switch_named "${BASH_REMATCH[1]#/}")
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
          [[ ${c^^} == "${value^^}"* ]] && candidates+=("$c")
        done
        ;;
    esac
    for c in "${!candidates[@]}"; do candidates[c]=$head${candidates[c]}; done
  elif [[ $cur == -* ]]; then
    for c in --help --version -h -; do
      [[ $c == "$cur"* ]] && candidates+=("$c")
    done
  else
    mapfile -t candidates < <(_velm_files "$cur")
  fi

  # What bash replaces is the part of the word after its last break
  # character.
  local breaks=${COMP_WORDBREAKS:-$' \t\n"\'><=;|&(:'} i prefix=""
  for ((i = ${#cur} - 1; i >= 0; i--)); do
    if [[ $breaks == *"${cur:i:1}"* ]]; then
      prefix=${cur:0:i+1}
      break
    fi
  done
  COMPREPLY=()
  for c in "${candidates[@]}"; do COMPREPLY+=("${c#"$prefix"}"); done
  # A switch waiting for its value, or a folder, goes on without a blank.
  for c in "${candidates[@]}"; do
    if [[ $c == *[:=/] ]]; then
      compopt -o nospace 2>/dev/null
      break
    fi
  done
}

complete -F _velm velm
