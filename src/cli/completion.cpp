// The `completion` command, its shell scripts, and the hidden request the
// scripts make: `<program> __complete <words before the cursor>... <current word>`
// prints one candidate a line, "candidate<TAB>description" (`__completeNoDesc`
// prints the candidates alone). No candidate means: let the shell complete
// file names.
#include <algorithm>
#include <cctype>
#include <string>

#include "cli/cli.h"
#include "cli/internal.h"
#include "text/text.h"

namespace cli {

namespace {

// ---------------------------------------------------------------- scripts

// Replaces every "@NAME@" (program name), "@ID@" (the name as a shell
// identifier) and "@REQ@" (the request command) in a script template.
std::string fill(std::string_view tmpl, std::string_view name, std::string_view request) {
  // Builds the shell-identifier form of the name: each character that is not a letter, digit or
  // underscore becomes '_', so "my-app" gives "my_app" for function names such as
  // __my_app_complete.
  std::string id;
  for (char c : name) id += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  std::string out;
  out.reserve(tmpl.size() + 256);
  // Copies the text between markers in one piece: every run builds the
  // completion commands' help, so this is start-up work.
  for (size_t i = 0; i < tmpl.size();) {
    // find returns npos when no '@' remains, and min clamps it to the end, so the last append
    // copies the tail and the loop stops.
    size_t at = std::min(tmpl.find('@', i), tmpl.size());
    out.append(tmpl.substr(i, at - i));
    i = at;
    if (i == tmpl.size()) break;
    // An '@' that begins none of the three markers falls to the last branch and is copied alone,
    // e.g. the '@' of bash's "${words[@]}" or PowerShell's "@()", and scanning resumes right after
    // it.
    std::string_view rest = tmpl.substr(i);
    if (rest.starts_with("@NAME@")) {
      out += name;
      // Skips the marker's own length: six for "@NAME@", four for "@ID@", five for "@REQ@".
      i += 6;
    } else if (rest.starts_with("@ID@")) {
      out += id;
      i += 4;
    } else if (rest.starts_with("@REQ@")) {
      out += request;
      i += 5;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

// Cuts COMP_LINE at the cursor and takes the last word as the current one unless the cursor
// follows a blank. Several candidates become "name  (description)" padded to the longest name,
// while a single one is inserted bare. With no output, `-o default` lets bash complete file names.
constexpr std::string_view kBash = R"SH(# bash completion for @NAME@
# Load it with: source <(@NAME@ completion bash)

__@ID@_complete() {
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -r -a words <<< "$line"
    local cur=""
    if [[ $line != *[[:space:]] && ${#words[@]} -gt 1 ]]; then
        cur=${words[${#words[@]}-1]}
        unset 'words[${#words[@]}-1]'
    fi
    local out
    out=$("${words[0]}" @REQ@ "${words[@]:1}" "$cur" 2>/dev/null) || return 0
    local -a names=() descs=()
    local entry
    while IFS= read -r entry; do
        [[ -z $entry ]] && continue
        names+=("${entry%%$'\t'*}")
        if [[ $entry == *$'\t'* ]]; then descs+=("${entry#*$'\t'}"); else descs+=(""); fi
    done <<< "$out"
    COMPREPLY=()
    if (( ${#names[@]} <= 1 )); then
        COMPREPLY=("${names[@]}")
        return 0
    fi
    # Several candidates: each with its description, in one column.
    local width=0 i
    for i in "${!names[@]}"; do
        (( ${#names[i]} > width )) && width=${#names[i]}
    done
    for i in "${!names[@]}"; do
        if [[ -n ${descs[i]} ]]; then
            COMPREPLY+=("$(printf '%-*s  (%s)' "$width" "${names[i]}" "${descs[i]}")")
        else
            COMPREPLY+=("${names[i]}")
        fi
    done
}

complete -o default -F __@ID@_complete @NAME@
)SH";

// Unquotes the words before the cursor and the current word. It escapes ':' in names because
// _describe splits "name:description" at the first unescaped colon, and calls _files when nothing
// is offered. The closing block runs the function when zsh autoloads the file and registers it
// with compdef when the script is sourced.
constexpr std::string_view kZsh = R"SH(#compdef @NAME@
# zsh completion for @NAME@
# Load it with: source <(@NAME@ completion zsh)

_@ID@() {
    local out line name desc
    local -a candidates
    out=$("${(Q)words[1]}" @REQ@ "${(@Q)words[2,CURRENT-1]}" "${(Q)words[CURRENT]}" 2>/dev/null) || return 1
    for line in "${(@f)out}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        desc=
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        name=${name//:/\\:}
        if [[ -n $desc ]]; then
            candidates+=("$name:$desc")
        else
            candidates+=("$name")
        fi
    done
    if (( ${#candidates} )); then
        _describe -t values '@NAME@' candidates
    else
        _files
    fi
}

if [[ ${funcstack[1]} == _@ID@ ]]; then
    _@ID@ "$@"
else
    compdef _@ID@ @NAME@
fi
)SH";

// Caches the request's output in globals keyed by the tokens and current word, so the condition
// and the candidate list of one keystroke ask the program once. When the condition fails, the `-f`
// rule does not apply and fish completes files.
constexpr std::string_view kFish = R"SH(# fish completion for @NAME@
# Load it with: @NAME@ completion fish | source

function __@ID@_candidates
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l key "$tokens" "$current"
    if test "$key" != "$__@ID@_key"
        set -g __@ID@_key $key
        set -g __@ID@_cache ($tokens[1] @REQ@ $tokens[2..-1] "$current" 2>/dev/null)
    end
    string join \n -- $__@ID@_cache
end

function __@ID@_has_candidates
    test (count (__@ID@_candidates)) -gt 0
end

complete -c @NAME@ -e
complete -c @NAME@ -n __@ID@_has_candidates -f -a '(__@ID@_candidates)'
)SH";

// Keeps the elements that start before the cursor and drops a partly typed word from them, since
// it is passed separately. Before 7.3, or with legacy argument passing, an empty current word is
// sent as '""' so it is not lost. A missing description is replaced by the name as the tooltip.
constexpr std::string_view kPowershell = R"SH(# powershell completion for @NAME@
# Load it with: @NAME@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -CommandName '@NAME@' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor; the word being completed is passed last.
    $Words = @()
    foreach ($Element in $CommandAst.CommandElements) {
        if ($Element.Extent.StartOffset -ge $CursorPosition) { break }
        if ($Element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $Words += $Element.Value
        } else {
            $Words += $Element.Extent.Text
        }
    }
    $Program = $Words[0]
    $Before = @()
    if ($Words.Count -gt 1) { $Before = @($Words[1..($Words.Count - 1)]) }
    if ($WordToComplete -ne '') {
        if ($Before.Count -gt 1) { $Before = @($Before[0..($Before.Count - 2)]) } else { $Before = @() }
    }

    # Older PowerShell drops empty arguments to programs unless quoted.
    $Current = $WordToComplete
    $Version = $PSVersionTable.PSVersion
    $Modern = $Version.Major -gt 7 -or ($Version.Major -eq 7 -and $Version.Minor -ge 3)
    $Legacy = -not $Modern -or $PSNativeCommandArgumentPassing -eq 'Legacy'
    if ($Current -eq '' -and $Legacy) { $Current = '""' }

    $Output = & $Program @REQ@ @Before $Current 2>$null
    foreach ($Line in $Output) {
        if ($Line -eq '') { continue }
        $Parts = $Line -split "`t", 2
        $Name = $Parts[0]
        $Description = $Name
        if ($Parts.Count -gt 1 -and $Parts[1] -ne '') { $Description = $Parts[1] }
        [System.Management.Automation.CompletionResult]::new($Name, $Name, 'ParameterValue', $Description)
    }
}
)SH";

// One supported shell: the sub-command's name and summary, its script template, and the help text
// of `completion <shell>`.
struct Shell {
  std::string_view name;
  std::string_view shortText;
  std::string_view script;
  std::string_view help;  // with @NAME@ and @ID@ as in the scripts
};

// Sub-commands are added in this order, which is name order.
constexpr Shell kShells[] = {
    {"bash", "Generate the autocompletion script for bash", kBash,
     "Generate the autocompletion script for the bash shell.\n\n"
     "The script needs bash 4 or newer.\n\n"
     "To use it in the current shell:\n\n"
     "  source <(@NAME@ completion bash)\n\n"
     "To have it in every new shell, add that line to ~/.bashrc, or save the script\n"
     "where bash-completion looks for scripts:\n\n"
     "  @NAME@ completion bash > ~/.local/share/bash-completion/completions/@NAME@\n\n"
     "A saved script takes effect in shells started afterwards.\n"},
    {"fish", "Generate the autocompletion script for fish", kFish,
     "Generate the autocompletion script for the fish shell.\n\n"
     "To use it in the current shell:\n\n"
     "  @NAME@ completion fish | source\n\n"
     "To have it in every new shell, save the script once:\n\n"
     "  @NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish\n\n"
     "A saved script takes effect in shells started afterwards.\n"},
    {"powershell", "Generate the autocompletion script for powershell", kPowershell,
     "Generate the autocompletion script for PowerShell.\n\n"
     "To use it in the current shell:\n\n"
     "  @NAME@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To have it in every new shell, add that line to your PowerShell profile\n"
     "(the file named by $PROFILE).\n"},
    {"zsh", "Generate the autocompletion script for zsh", kZsh,
     "Generate the autocompletion script for the zsh shell.\n\n"
     "Completion must be enabled in zsh; if it is not, add this line to ~/.zshrc:\n\n"
     "  autoload -U compinit; compinit\n\n"
     "To use the script in the current shell:\n\n"
     "  source <(@NAME@ completion zsh)\n\n"
     "To have it in every new shell, save it as _@ID@ in a directory of $fpath,\n"
     "for example:\n\n"
     "  @NAME@ completion zsh > \"${fpath[1]}/_@ID@\"\n\n"
     "A saved script takes effect in shells started afterwards.\n"},
};

// ---------------------------------------------------------------- request

// One candidate line: the word, and its description unless left out.
void addCandidate(std::string& out, std::string_view word, std::string_view description, bool withDescription) {
  out += word;
  if (withDescription) {
    // Keeps only the description's first line and turns tabs into blanks, because the scripts read
    // one candidate a line and split at its first tab; an empty description adds no tab, so "site"
    // with no short text gives "site\n".
    std::string_view d = description.substr(0, description.find('\n'));
    if (!d.empty()) {
      out += '\t';
      for (char c : d) out += c == '\t' ? ' ' : c;
    }
  }
  out += '\n';
}

void listCommands(std::string& out, Command& c, std::string_view prefix, bool withDescription) {
  // Only name() is matched, so aliases are never offered; an empty prefix offers every listed
  // child.
  for (Command* child : c.sortedChildren()) {
    if (Runner::isListed(*child) && text::startsWith(child->name(), prefix))
      addCandidate(out, child->name(), child->spec().shortText, withDescription);
  }
}

void listFlags(std::string& out, Command& c, std::string_view prefix, bool withDescription) {
  // Runs before allFlags so that any flags it adds are listed too.
  Runner::addHelpFlags(c);
  auto flags = Runner::allFlags(c);
  // A stable sort by long name keeps flags of equal name in allFlags' order.
  std::stable_sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->spec.name < b->spec.name; });
  for (Flag* f : flags) {
    std::string usage(f->spec.usage);
    // Strips the back-quotes around placeholders, e.g. "set the `name`" becomes "set the name".
    usage.erase(std::remove(usage.begin(), usage.end(), '`'), usage.end());
    std::string longName = "--" + std::string(f->spec.name);
    if (text::startsWith(longName, prefix)) addCandidate(out, longName, usage, withDescription);
    // Shorthands are offered only for a bare "-", which also matches every long name; a word like
    // "-o" matches no "--" name and gets no candidate.
    if (f->spec.shorthand && prefix == "-")
      addCandidate(out, std::string("-") + f->spec.shorthand, usage, withDescription);
  }
}

// Answers a completion request: `words` is the command line after the
// program's name, the word under the cursor last.
void answer(Command& request, const Args& words, bool withDescription) {
  Command& root = Runner::root(request);
  // The word being completed is empty when the cursor follows a blank; only the words before it
  // are resolved, so {"site","dn"} resolves "site" and completes "dn".
  std::string_view current = words.empty() ? std::string_view() : std::string_view(words.back());
  Args before(words.begin(), words.empty() ? words.end() : words.end() - 1);
  auto found = Runner::find(root, before);
  // An unresolvable line prints nothing, which the scripts treat as "complete file names".
  if (found.error) return;
  Command& c = *found.cmd;

  bool afterDashes = false;
  // Stops at "--"; a flag that takes a value skips that word, and when such a flag is the last
  // word before the cursor the current word is its value, so nothing is offered.
  for (size_t i = 0; i < found.rest.size(); i++) {
    if (found.rest[i] == "--") {
      afterDashes = true;
      break;
    }
    if (Runner::takesNextWord(c, found.rest[i]) && ++i == found.rest.size()) return;  // a flag's value
  }

  std::string out;
  if (!afterDashes && text::startsWith(current, "-")) {
    listFlags(out, c, current, withDescription);
  } else if (Runner::isHelpCommand(c)) {
    auto topic = Runner::find(root, Runner::nonFlagWords(c, found.rest));
    if (!topic.error && Runner::nonFlagWords(*topic.cmd, topic.rest).empty())
      listCommands(out, *topic.cmd, current, withDescription);
  } else if (!afterDashes && Runner::nonFlagWords(c, found.rest).empty()) {
    listCommands(out, c, current, withDescription);
  }
  // Called even when nothing matched; empty output means no candidates.
  writeOut(out);
}

void addShellCommands(Command& completion) {
  std::string name(Runner::root(completion).name());
  for (const Shell& shell : kShells) {
    // The help templates use only @NAME@ and @ID@, so the request is left empty here.
    Command& sub = Runner::addBuiltin(completion, {.use = shell.name, .shortText = shell.shortText, .args = noArgs()},
                                      fill(shell.help, name, {}));
    sub.addFlag({.name = "no-descriptions", .kind = FlagKind::Bool, .usage = "disable completion descriptions"});
    // Captures the kShells entry by reference; the array is static, so the reference stays valid
    // while the handler can run.
    sub.setHandler([&shell](Command& c, const Args&) {
      bool descriptions = !c.getBool("no-descriptions");
      // The script is filled at run time with the request form chosen by --no-descriptions, so the
      // shell later asks for candidates with or without descriptions.
      writeOut(fill(shell.script, Runner::root(c).name(), descriptions ? kCompleteCmd : kCompleteNoDescCmd));
    });
  }
}

}  // namespace

void addCompletionCommand(Command& root) {
  std::string name(root.name());
  Command& completion = Runner::addBuiltin(
      root, {.use = "completion", .shortText = "Generate the autocompletion script for the specified shell"},
      "Generate the autocompletion script for " + name +
          " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.\n");
  // The per-shell sub-commands are added only when the group is first read, through the pending
  // fill.
  Runner::setFill(completion, addShellCommands);
}

void addCompletionRequest(Command& root) {
  // Adds both request forms, each marked hidden and answering with its own description setting.
  for (bool withDescription : {true, false}) {
    Command& request = Runner::addBuiltin(
        root, {.use = withDescription ? kCompleteCmd : kCompleteNoDescCmd, .shortText = "Complete a command line"});
    Runner::setHidden(request, true);
    request.setHandler([withDescription](Command& c, const Args& words) { answer(c, words, withDescription); });
  }
}

}  // namespace cli
