#!/usr/bin/env python3
"""Judges the C++ demangler's output against c++filt.

Reads lines "mangled<TAB>ours" (ours is empty when the demangler failed)
and answers each with one line: "refused" when c++filt cannot demangle the
name either, "match" when ours equals c++filt's text brought to the
demangler's simplified forms (or, where the two reference tools disagree
on an expression, llvm-cxxfilt's: rule 9), else "mismatch<TAB>expected".
With --pipe it answers line by line (for fuzz targets); otherwise it reads
everything.

c++filt -p prints no parameter lists, return types or trailing qualifiers;
its text is then normalised by these rules:
  1. Special-name prefixes become the demangler's: "vtable for ", "VTT for ",
     "typeinfo for ", "typeinfo name for ", "typeinfo fn for ", "java Class
     for ", "guard variable for ", the three thunk texts and "hidden alias
     for " are dropped, also one after another (for the type names of the
     first six also a trailing "*", "&" and cv qualifiers, and a function
     type, or a pointer or reference to one, is "()");
     "TLS wrapper function for " and "TLS init function for " become
     "thread-local wrapper routine for " and "thread-local initialization
     routine for "; "reference temporary #N for " loses its number;
     "template parameter object for ..." is just "template parameter
     object"; "construction vtable for B-in-A" is A, with A's decorations
     dropped as for the first six. The decorations include " _Complex"
     and " _Imaginary", whose prefixes print nothing.
  2. Template argument lists become "<>" (the operators <, <<, <=>, ->...
     are kept as they are), also a second list right after the first and
     a list after a conversion operator's pointer or reference type.
  3. Parameter lists, also of lambdas, of operators and of the functions
     of local names, become "()" (a conversion operator's also after the
     "*" or "&" ending its type), and a member function's qualifiers (cv
     and ref) go at every nesting level: after the list, and where c++filt
     prints them after the function's name without a list, before the
     next name of a local name or, for a function inside a default
     argument's scope or a nested local name, at the end. In a conversion
     operator's type they follow the type's own, which print: at the end
     the full text, which puts the list between the two, tells them
     apart; elsewhere any of the run's last four may be the function's.
     A function (c++filt's full text continues with "(", also after the
     qualifiers) gets "()".
  4. "::string literal" goes wherever it stands: the demangler prints
     nothing for the entity of a string literal's local name, also when
     that local name is the function of another local name.
  5. Either as printed, or with the standard abbreviations: basic_string
     <char, char_traits<char>, allocator<char> > as std::string, and
     basic_istream, basic_ostream, basic_iostream <char, char_traits<char> >
     as std::istream, std::ostream, std::iostream (constructors and
     destructors named accordingly, also when template arguments come
     between the class and the constructor's name).
  6. "decltype(nullptr)" is std::nullptr_t; or, as another candidate,
     "half" is float16 and "..." ellipsis, as the demangler names them;
     or, for a name with a pack expansion ("Dp"), which prints only its
     type, c++filt's "(T)..." is T; or, for a name with a structured
     binding ("DC"), whose names print one after another, c++filt's
     "[a, b]" is "ab".
  7. A constructor or destructor variant C5 or D5, which the demangler
     does not list, may be refused.
  8. A cv-qualifier repeated in our text counts once, as c++filt prints it,
     also beside rule 14;
     a run of qualifiers matches c++filt's run of the same qualifiers in
     any order (c++filt drops repeats from a run).
  9. For a name with an expression that llvm-cxxfilt prints otherwise
     than c++filt, llvm-cxxfilt's text, collapsed by rules 2, 3 and 5,
     may be followed instead (after a return type it prints).
  10. A "?" in our text (a template parameter or substitution) stands for
     any text.
  11. A constructor or destructor nested in an operator's name (which the
     grammar allows though no program declares one) repeats the last name
     the demangler printed, "operator" or an operator's word ("sizeof",
     "new"), where c++filt repeats the last source name; ours may name it
     so, in any name after the operator's. Likewise after a name that
     does not start with a letter or '_' ("(anonymous namespace)",
     "._x"), which is not remembered: the constructor repeats the name
     before it, where c++filt repeats that name.
  12. A reference to a reference (which only a mangling, never a source
     program, can write) the demangler prints as written, "&&&" and
     longer, where c++filt collapses it, though not always fully; such a
     run in ours matches any shorter run. So does "&&" where the name has two reference
     prefixes in a row ("RR", "RO", "OR", "OO").
  13. c++filt prints any source name beginning "_GLOBAL_" followed by
     ".", "_" or "$" and "N" as "(anonymous namespace)"; the demangler
     does so only for a name of 12 characters or more beginning
     "_GLOBAL__N_", and prints other such names (the 11 characters
     "_GLOBAL__N_" alone among them) as written, which matches.
  14. c++filt prints an array type with its bounds and declarator ("int
     [10]", "int (*) [sizeof (short)]"); the demangler prints the text of
     the types and names in each bound that is not a number, then only the
     element type without its qualifiers, pointers and references, and in
     a conversion operator's type the qualifiers, pointers and references
     in front of the array after it (those of the element c++filt prints
     beside it may print too). The text of such a bound is any text; the
     element type, the marks and the rest of the name must agree.
  15. A local name's entity "ss", "st", "sz" or "sZ" reads either as an
     operator name (<=>, sizeof, sizeof...) or as a string literal
     followed by a type; the demangler tries the name first, c++filt the
     string literal (and prints a function of that type). Where ours has
     the operator and c++filt the string literal, the names must agree
     once those operators and every "()" are taken out of both.
  16. A pointer to member, which c++filt prints "T C::*" and the
     demangler as both types one after the other ("CT"), nested ones too,
     and a function type, which c++filt prints with its return type and
     declarator ("int (*)()", "int (C::*)() const") and the demangler as
     "()" (after C for a pointer to member function), are read the same
     way as array types (rule 14): the classes, the element and member
     types and the marks must agree; in a conversion operator's type the
     qualifiers of a function type, which the collapsed text has lost
     (rule 3), may be any run.
  17. A vendor qualifier ('U' and a source name), which prints nothing,
     c++filt prints after the type: its name goes, as another candidate.
  18. A discriminator is '_' and one digit, or "__", a number and '_';
     c++filt reads every digit after a single '_', and the demangler
     reads the digits after the first as more of the name: a name with
     such a run ('_' and two digits, not after another '_') gets no
     verdict when the two disagree.
"""

import itertools
import re
import shutil
import subprocess
import sys

SPECIAL_TYPE_PREFIXES = ["vtable for ", "VTT for ", "typeinfo name for ",
                         "typeinfo fn for ", "typeinfo for ",
                         "java Class for "]
DROPPED_PREFIXES = ["guard variable for ", "non-virtual thunk to ",
                    "virtual thunk to ", "covariant return thunk to ",
                    "hidden alias for "]
RENAMED_PREFIXES = [("TLS wrapper function for ",
                     "thread-local wrapper routine for "),
                    ("TLS init function for ",
                     "thread-local initialization routine for ")]
OPERATOR_TOKENS = sorted(
    ["<<=", ">>=", "<=>", "->*", "<<", ">>", "<=", ">=", "->", "<", ">", "()",
     "[]", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "==", "!=", "&&",
     "||", "++", "--", "+", "-", "*", "/", "%", "&", "|", "^", "=", "!", ",",
     "~", "?"], key=len, reverse=True)
ABBREVIATIONS = [
    ("std::basic_string<char, std::char_traits<char>, "
     "std::allocator<char> >", "std::string", "basic_string", "string"),
    ("std::basic_istream<char, std::char_traits<char> >", "std::istream",
     "basic_istream", "istream"),
    ("std::basic_ostream<char, std::char_traits<char> >", "std::ostream",
     "basic_ostream", "ostream"),
    ("std::basic_iostream<char, std::char_traits<char> >", "std::iostream",
     "basic_iostream", "iostream"),
]


def is_name_char(c):
    return c.isalnum() or c in "_.]}" or ord(c) >= 0x80


def match_close(s, i):
    """Index of the bracket closing the one at i ('<' or '('), or len(s)."""
    depth = 0
    j = i
    while j < len(s):
        c = s[j]
        if s.startswith("operator", j):
            j += len("operator")
            for tok in OPERATOR_TOKENS:
                if s.startswith(tok, j):
                    j += len(tok)
                    break
            continue
        if c in "<(":
            depth += 1
        elif c in ">)":
            if not (c == ">" and j > 0 and s[j - 1] == "-"):
                depth -= 1
                if depth == 0:
                    return j
        j += 1
    return len(s)


QUALIFIERS = [" const", " volatile", " restrict", " &&", " &", " noexcept"]


def skip_qualifiers(s, j):
    moved = True
    while moved:
        moved = False
        for q in QUALIFIERS:
            if s.startswith(q, j):
                j += len(q)
                moved = True
    return j


# A declarator in c++filt's parentheses, "(*", "(&" or "(A::*", as
# opposed to a parameter list.
DECLARATOR_START = re.compile(r"[*&]|[\w:<>]*::\*")


def conversion_list(s, i, before):
    """Whether the "(" at s[i], after the "*" or "&" that ends a conversion
    operator's type, opens the operator's parameter list."""
    return (before[-1:] in ("*", "&") and in_conversion_type(before) and
            not DECLARATOR_START.match(s, i + 1))


def collapse(s):
    out = []
    i = 0
    while i < len(s):
        if s.startswith("operator", i) and (i == 0 or not is_name_char(s[i - 1])):
            out.append("operator")
            i += len("operator")
            for tok in OPERATOR_TOKENS:
                if s.startswith(tok, i):
                    out.append(tok)
                    i += len(tok)
                    if s.startswith(" <", i):
                        out.append(" ")
                        i += 1
                    if s.startswith("<", i):
                        i = match_close(s, i) + 1
                        out.append("<>")
                    if s.startswith("(", i):
                        # The operator's own parameter list.
                        i = skip_qualifiers(s, match_close(s, i) + 1)
                        out.append("()")
                    break
            continue
        c = s[i]
        prev = out[-1][-1] if out and out[-1] else ""
        if c == "<" and prev and (is_name_char(prev) or prev in ")*&" or
                                  out[-1] == "<>"):
            i = match_close(s, i) + 1
            out.append("<>")
            continue
        if s.startswith("(auto)", i) and "".join(out).endswith("decltype"):
            # decltype(auto) is a type, not a parameter list.
            out.append("(auto)")
            i += len("(auto)")
            continue
        if c == "(" and prev and (is_name_char(prev) or prev in ">)" or
                                  conversion_list(s, i, "".join(out))):
            i = skip_qualifiers(s, match_close(s, i) + 1)
            out.append("()")
            continue
        out.append(c)
        i += 1
    return "".join(out)


def strip_type_decorations(t):
    if "::*" in t:
        return t  # a pointer to member: rule 16
    t = re.sub(r"(\s*const|\s*volatile|\s*_Complex|\s*_Imaginary|\*|&)+$",
               "", t)
    # A function type, or a pointer or reference to one, prints as "()".
    if t.endswith(")") and " (" in t:
        return "()"
    return t


def normalise_special(p):
    for prefix in SPECIAL_TYPE_PREFIXES:
        if p.startswith(prefix):
            return strip_type_decorations(p[len(prefix):]), False
    for prefix in DROPPED_PREFIXES:
        if p.startswith(prefix):
            # What follows is an encoding, which may be a special name too.
            return normalise_special(p[len(prefix):])[0], False
    for old, new in RENAMED_PREFIXES:
        if p.startswith(old):
            return new + p[len(old):], False
    m = re.match(r"reference temporary #\d+ for (.*)$", p)
    if m:
        return "reference temporary for " + m.group(1), False
    if p.startswith("template parameter object for "):
        return "template parameter object", False
    if p.startswith("construction vtable for "):
        rest = p[len("construction vtable for "):]
        depth = 0
        for k in range(len(rest)):
            if rest[k] in "<(":
                depth += 1
            elif rest[k] in ">)":
                depth -= 1
            elif depth == 0 and rest.startswith("-in-", k):
                return strip_type_decorations(rest[k + 4:]), False
    return p, True


def abbreviate(s):
    for long, short, long_name, short_name in ABBREVIATIONS:
        s = s.replace(long, short)
        s = s.replace(short + "::" + long_name, short + "::" + short_name)
        s = s.replace(short + "::~" + long_name, short + "::~" + short_name)
    return s


def builtin_names(s):
    """The builtin types the demangler names by their mangling's names."""
    s = re.sub(r"(?<![\w:])half(?![\w:])", "float16", s)
    return re.sub(r"(?<![.\w])\.\.\.(?![.\w])", "ellipsis", s)


def abbreviate_members(n):
    """The constructors and destructors of an abbreviated class, also when
    template arguments of its own (collapsed to "<>") come between."""
    for _, short, long_name, short_name in ABBREVIATIONS:
        n = re.sub(re.escape(short) + r"(<>)?::(~?)" + long_name + r"\b",
                   short + r"\1::\2" + short_name, n)
    return n


def pack_types(s):
    """c++filt's "(T)..." for a pack expansion, which prints only T."""
    return re.sub(r"\(([^()]*)\)\.\.\.", r"\1", s)


def binding_names(s):
    """c++filt's "[a, b]" for a structured binding, which prints "ab"."""
    return re.sub(r"\[(?!abi:)([^\[\]]*)\]",
                  lambda m: m.group(1).replace(", ", ""), s)


def vendor_qualifiers(base):
    """Rule 17: the names of the vendor qualifiers ("U" <source-name>)."""
    names = []
    for m in re.finditer(r"U(\d+)", base):
        names.append(base[m.end():m.end() + int(m.group(1))])
    return [n for n in names if n]


# Rule 3: the qualifiers of a member function, cv and ref, as c++filt
# prints them where no parameter list comes before them.
FUNCTION_QUALIFIER_RUN = r"(?: (?:const|volatile|restrict)\b| &&?(?!&))+"
FUNCTION_QUALIFIER = re.compile(r"const|volatile|restrict|&&|&")
# The most qualifiers one function has: const, volatile, restrict and a
# ref-qualifier.
MAX_FUNCTION_QUALIFIERS = 4
# Where a name has several conversion operators, the choices multiply; a
# few dozen texts are enough to find the one meant.
MAX_QUALIFIER_CHOICES = 64


def in_conversion_type(head):
    """Whether qualifiers after `head` stand in a conversion operator's type
    (or after its "*" or "&"), where they are the type's and the
    function's own may follow them."""
    component = re.split(r"::(?!\*)", head)[-1]
    return "operator " in component or component[-1:] in ("*", "&")


def ends_a_name(head):
    return bool(head) and (is_name_char(head[-1]) or head[-1] in ">)$")


def function_endings(p, full):
    """Rule 3 at the end of the text: the texts, each with whether it names
    a function, that p stands for once the function's own qualifiers are
    gone. c++filt -p drops them after most names but keeps them after a
    name inside a local name's default-argument scope or nested local name;
    c++filt's full text continues with the parameter list, after the
    function's name and its qualifiers or, in a conversion operator, after
    the type's qualifiers and before the function's, which tells them
    apart."""
    m = re.search("(?:" + FUNCTION_QUALIFIER_RUN + ")$", p)
    if not m:
        return [(p, full != p and (p + "(") in full)]
    stem, tokens = p[:m.start()], FUNCTION_QUALIFIER.findall(m.group(0))
    texts = [stem + "".join(" " + q for q in tokens[:kept])
             for kept in range(len(tokens), -1, -1)]
    lists = [t for t in texts if full != p and (t + "(") in full]
    if not lists:
        return [(p, False)]  # the run is left to qualifier_choices
    if in_conversion_type(stem):
        return [(t, True) for t in lists]
    return [(stem, True) if ends_a_name(stem) else (p, True)]


def qualifier_choices(n, at_end):
    """Rule 3 where no parameter list comes before a function's qualifiers:
    the collapsed texts n stands for. A run of qualifiers after a name and
    before the next name of a local name ("g const::x"), or before the end
    of the text when `at_end`, is the function's and goes; in a conversion
    operator's type it may end in the function's, so any of its last few
    may go."""
    choices = [""]
    at = 0
    ahead = "(?=::|$)" if at_end else "(?=::)"
    for m in re.finditer(FUNCTION_QUALIFIER_RUN + ahead, n):
        tokens = FUNCTION_QUALIFIER.findall(m.group(0))
        head = n[:m.start()]
        if in_conversion_type(head):
            runs = ["".join(" " + q for q in tokens[:len(tokens) - k])
                    for k in range(min(len(tokens),
                                       MAX_FUNCTION_QUALIFIERS) + 1)]
        elif ends_a_name(head):
            runs = [""]
        else:
            runs = [m.group(0)]
        before = n[at:m.start()]
        choices = [c + before + r for c in choices
                   for r in runs][:MAX_QUALIFIER_CHOICES]
        at = m.end()
    return [c + n[at:] for c in choices]


def candidates(p, full, base):
    text, may_be_function = normalise_special(p)
    endings = function_endings(text, full) if may_be_function else [
        (text, False)]
    results = []
    for text, function in endings:
        text = text.replace("decltype(nullptr)", "std::nullptr_t")
        variants = [text, abbreviate(text), builtin_names(text)]
        if "Dp" in base:
            variants.append(pack_types(text))
        if "DC" in base:
            variants.append(binding_names(text))
        qualifiers = vendor_qualifiers(base)
        if qualifiers:
            variants.append(re.sub(
                "|".join(" " + re.escape(q) + r"\b" for q in qualifiers), "",
                text))
        for variant in variants:
            collapsed = abbreviate_members(collapse(variant))
            for n in qualifier_choices(collapsed, not function):
                n = n.replace("::string literal", "")
                if function:
                    n += "()"
                if n not in results:
                    results.append(n)
    return results


def single_qualifiers(s):
    """c++filt prints a cv-qualifier repeated in the mangling once."""
    return re.sub(r"( (?:const|volatile|restrict))\1+\b", r"\1", s)


# Rule 11: a constructor or destructor after an operator's name, or after
# a name the demangler does not remember.
CTOR_NAME = re.compile(r"(~?)([A-Za-z_][\w.$]*|)((?:<>)?(?:\(\))?)")
OPERATOR_WORD = re.compile(r"operator( [a-z_]\w*(?:\.\.\.)?)?")


def repeated_constructor_name(ours, expected):
    parts = ours.split("::")
    if len(parts) != len(expected.split("::")):
        return False
    pattern = []
    last_operator = None  # what a constructor here would repeat
    last_word = None  # the last name, past a name not remembered
    previous_word = None
    for part in parts:
        m = CTOR_NAME.fullmatch(part)
        if (m and m.group(2) and last_operator is not None and
                m.group(2) in last_operator):
            pattern.append(re.escape(m.group(1)) + r"[\w$]+" +
                           re.escape(m.group(3)))
        elif m and last_word is not None and m.group(2) == last_word:
            pattern.append(re.escape(m.group(1)) + r"[^:]+?" +
                           re.escape(m.group(3)))
        else:
            pattern.append(re.escape(part))
        o = OPERATOR_WORD.search(part)
        if o:
            last_operator = ("operator", (o.group(1) or "").strip())
        w = re.match(r"[A-Za-z_][\w$]*", part)
        if w:
            previous_word = w.group(0)
        elif part:
            last_word = previous_word or ""
    return re.fullmatch("::".join(pattern), expected) is not None


GLOBAL_NAMESPACE = re.compile(
    r"_GLOBAL_(?:(?!_N_)[._$]N[^:<>()]*|_N_(?![^:<>()]))")
QUALIFIER_RUN = re.compile(r"(?: (?:const|volatile|restrict)\b)+")
TWO_REFERENCES = re.compile(r"[RO][RO]")


def qualifier_sets(s):
    """Rule 8: each run of qualifiers as its set, in one order."""
    return QUALIFIER_RUN.sub(
        lambda m: "".join(" " + q for q in sorted(set(m.group(0).split()))),
        s)


QUALIFIER_WORD = re.compile(r" (?:const|volatile|restrict|_Complex|_Imaginary)\b")


def top_level(t):
    """The characters of t outside brackets, as (index, character)."""
    depth = 0
    for i, c in enumerate(t):
        if c in "[(<":
            depth += 1
        elif c in "])>" and not (c == ">" and i > 0 and t[i - 1] == "-"):
            depth -= 1
        elif depth == 0:
            yield i, c


def opening(t, close):
    """Index of the bracket that the one at `close` closes."""
    depth = 0
    for i in range(close, -1, -1):
        if t[i] in "])":
            depth += 1
        elif t[i] in "[(":
            depth -= 1
            if depth == 0:
                return i
    return -1


def bare_type(t):
    """A type where its qualifiers, pointers and references print nothing:
    c++filt's text without them (outside brackets)."""
    keep = set(i for i, _ in top_level(t))
    out, i = "", 0
    while i < len(t):
        m = QUALIFIER_WORD.match(t, i)
        if i in keep and m:
            i = m.end()
        elif i in keep and t[i] in "*&":
            i += 1
        else:
            out += t[i]
            i += 1
    return out


TRAILING_MARKS = re.compile(
    r"(?: (?:const|volatile|restrict|_Complex|_Imaginary)\b|\*|&)*$")
TRAILING_QUALIFIERS = re.compile(r"(?: (?:const|volatile|restrict)\b)*$")


def split_marks(t):
    """t without its trailing qualifiers, pointers and references, and
    those (the "*" of a trailing "::*" stays with t)."""
    at = TRAILING_MARKS.search(t).start()
    if t[:at].endswith("::"):
        at += 1
    return t[:at], t[at:]


def optional_qualifiers(t):
    """The cv-qualifiers ending t, which c++filt prints there both for the
    qualifiers of the type t and for those of the array or function type
    around it: a pattern that takes them or nothing."""
    q = TRAILING_QUALIFIERS.search(t).group(0)
    return "(?:" + re.escape(q) + ")?" if q else ""


def declarator(d):
    """A declarator in c++filt's parentheses ("*", "& const", "A::**"):
    the class of a pointer to member, which prints, and the marks after
    it, or None for a declarator holding more than those."""
    cls, at = "", d.find("::*")
    if at >= 0:
        cls, d = d[:at], d[at + 3:]
    return (cls, d) if TRAILING_MARKS.fullmatch(d) else None


def bounds(text):
    """The demangler's text of c++filt's array bounds: nothing for a
    number, any text (the names and types in the expression) otherwise."""
    return "".join("" if b.isdigit() else ".*?" for b in text)


def type_pattern(t, outer, shortest_run=3):
    """Rules 14 and 16: a pattern for the demangler's text of the type that
    c++filt prints as t: a function type prints "()" (after the class of a
    pointer to member function), an array the text of each bound that is
    not a number and then the element type, a pointer to member the class
    and then the member's type. Qualifiers, pointers and references print
    only where `outer` (the outermost ones of a conversion operator's
    type), after the type; there a run of references may be longer in ours
    (rule 12, `shortest_run` as there). None for any other form."""
    body, marks = split_marks(t)
    if not outer:
        marks = ""
    if body.endswith(")"):
        # A function type: "R (D)(P) Q" or "R (P) Q"; its qualifiers Q,
        # c++filt's text for both those of the function type (which print
        # nothing) and those in front of it (which print where outer), may
        # print; a ref-qualifier prints nothing.
        params = opening(body, len(body) - 1)
        returned, d = body[:params], ("", "")
        if params > 0 and body[params - 1] == ")":
            d_open = opening(body, params - 1)
            returned, inner = body[:d_open], body[d_open + 1:params - 1]
            d = declarator(inner)
            if d is None:
                m = re.fullmatch(r"\*+ ((?:\[[^\[\]]*\])+)", inner)
                if m is None:
                    return None
                # An array of pointers to functions.
                return bounds(re.findall(r"\[([^\[\]]*)\]",
                                         m.group(1))) + r"\(\)"
        if not (returned.endswith(" ") and returned.strip()):
            return None
        pattern = re.escape(d[0]) + r"\(\)"
        if outer:
            # The qualifiers after a parameter list are gone from the
            # collapsed text (rule 3): any run of them.
            pattern += ("(?:" + QUALIFIER_RUN.pattern + ")?" +
                        mark_pattern(d[1], shortest_run))
        return pattern
    if body.endswith("]"):
        found = []
        end = len(body)
        while end > 0 and body[end - 1] == "]":
            at = opening(body, end - 1)
            found.insert(0, body[at + 1:end - 1])
            end = at
        head = body[:end]
        if not head.endswith(" "):
            return None
        head = head[:-1]
        d = ("", "")
        if head.endswith(")"):
            d_open = opening(head, len(head) - 1)
            if re.fullmatch(r"\(.*\)", head[d_open + 1:-1]):
                # A function returning an array: "R (()) [N]".
                return r"\(\)"
            d = declarator(head[d_open + 1:-1])
            if d is None:
                return None
            head = head[:d_open].rstrip(" ")
        element = inner_type(head)
        if outer:
            element += optional_qualifiers(head)
        return (re.escape(d[0]) + bounds(found) + element +
                mark_pattern(d[1] if outer else "", shortest_run) +
                mark_pattern(marks, shortest_run))
    member = [i for i, c in top_level(body) if body.startswith("::*", i)]
    if member and member[-1] + 3 == len(body):
        at = member[-1]
        # "T C::*", where a class type that only a mangling writes ("double
        # const&&") holds spaces too: every split, C printed like T.
        splits = []
        for space in reversed([i for i, c in top_level(body[:at])
                               if c == " "]):
            cls, inner = body[space + 1:at], body[:space]
            if inner.strip():
                splits.append(inner_type(cls) + inner_type(inner))
        if splits:
            return ("(?:" + "|".join(splits) + ")" +
                    mark_pattern(marks, shortest_run))
    return None


def mark_pattern(marks, shortest_run):
    """A pattern for c++filt's qualifiers, pointers and references, where
    ours prints a reference to a reference as written: a run of k '&' is
    k of them, or at least `shortest_run` and k (rule 12)."""
    pattern = ""
    for token in re.findall(r"&+|[^&]+", marks):
        if token[0] != "&":
            pattern += re.escape(token)
        elif len(token) >= shortest_run:
            pattern += "&{%d,}" % len(token)
        else:
            pattern += "(?:&{%d}|&{%d,})" % (len(token), shortest_run)
    return pattern


def inner_type(t):
    """A pattern for the demangler's text of a type inside another, whose
    qualifiers, pointers and references print nothing."""
    pattern = type_pattern(t, False)
    return pattern if pattern is not None else re.escape(bare_type(t))


def compound_type_pattern(expected, shortest_run):
    """Rules 14 and 16: a pattern in which each type holding an array bound
    (" ["), a pointer to member ("::*") or, in a conversion operator's type,
    a function type (" ("), from the start of the conversion operator's
    type (or of the text) to the next "::" outside brackets that is not a
    pointer to member's, is the demangler's text of that type
    (type_pattern); a "()" ending it may be the function's. None when the
    text has none of them."""
    found = [i for i in (expected.find(" ["), expected.find("::*")) if i >= 0]
    conversion = expected.find("operator ")
    function = expected.find(" (", conversion) if conversion >= 0 else -1
    if function >= 0:
        found.append(function)
    if not found:
        return None
    at = min(found)
    start = expected.rfind("operator ", 0, at)
    outer = start >= 0
    start = 0 if start < 0 else start + len("operator ")
    end = len(expected)
    depth = 0
    for k in range(at, len(expected)):
        c = expected[k]
        if c in "[(<":
            depth += 1
        elif c in "])>":
            depth -= 1
        elif (depth == 0 and expected.startswith("::", k) and
              not expected.startswith("::*", k) and
              not expected.startswith("::", k - 1)):
            end = k
            break
    rest = expected[end:]
    tail = compound_type_pattern(rest, shortest_run) if rest else None
    tail = tail if tail is not None else re.escape(rest)
    region = expected[start:end]
    splits = [(region, "")]
    if region.endswith("()"):
        splits.append((region[:-2], "()"))
    alternatives = []
    for text, function in splits:
        pattern = type_pattern(text, outer, shortest_run)
        if pattern is not None:
            alternatives.append(pattern + re.escape(function))
    if not alternatives:
        return None
    return (re.escape(expected[:start]) + "(?:" + "|".join(alternatives) +
            ")" + tail)


def matches(ours, expected, two_references):
    if ours == expected or repeated_constructor_name(ours, expected):
        return True
    single = single_qualifiers(ours)
    pattern = compound_type_pattern(expected, 2 if two_references else 3)
    if pattern is not None and any(
            re.fullmatch(pattern, text, re.S) for text in (ours, single)):
        return True
    if "(anonymous namespace)" in expected and GLOBAL_NAMESPACE.search(ours):
        # Rule 13.
        if matches(GLOBAL_NAMESPACE.sub("(anonymous namespace)", ours),
                   expected, two_references):
            return True
    ours = single
    if ours == expected or qualifier_sets(ours) == qualifier_sets(expected):
        return True
    shortest_run = 2 if two_references else 3
    if "?" not in ours and "&" * shortest_run not in ours:
        return False
    pattern = ""
    for token in re.findall(r"&{%d,}|." % shortest_run, ours, re.S):
        if token == "?":
            pattern += ".+?"
        elif len(token) >= 2:
            pattern += "&{1,%d}" % len(token)  # rule 12
        else:
            pattern += re.escape(token)
    return re.fullmatch(pattern, expected) is not None


class Filter:
    def __init__(self, args):
        self.proc = subprocess.Popen(
            ["stdbuf", "-oL", "c++filt"] + args, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, universal_newlines=True, bufsize=1)

    def ask(self, name):
        self.proc.stdin.write(name + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().rstrip("\n")


def unlisted_variant(base, brief, p):
    """True when the name holds a constructor or destructor variant the
    demangler does not list (C5, D5, which it refuses): c++filt prints the
    name exactly as with the complete-object variant in its place."""
    for m in re.finditer(r"[CD]5", base):
        other = base[:m.start() + 1] + "1" + base[m.end():]
        if brief.ask(other) == p:
            return True
    return False


# Expressions in a mangled name: a template argument expression, decltype,
# a function parameter or a literal.
EXPRESSION = re.compile(r"X|D[tT]|fp|fL|L[a-z]")
LLVM_CXXFILT = shutil.which("llvm-cxxfilt-14") or shutil.which("llvm-cxxfilt")


# Rule 15.
LOCAL_OPERATOR_ENTITY = re.compile(r"Es[stzZ]")
LOCAL_OPERATOR_TEXT = re.compile(r"::operator(?:<=>|sizeof\.\.\.| sizeof)")


def local_operator_or_literal(base, p, ours, expected):
    if not (LOCAL_OPERATOR_ENTITY.search(base) and "string literal" in p and
            LOCAL_OPERATOR_TEXT.search(ours)):
        return False
    # The operators read as entities: any of those in ours, one or more.
    found = list(LOCAL_OPERATOR_TEXT.finditer(ours))[:8]
    for count in range(1, len(found) + 1):
        for chosen in itertools.combinations(found, count):
            core, at = "", 0
            for m in chosen:
                core += ours[at:m.start()]
                at = m.end()
            core = (core + ours[at:]).replace("()", "")
            if core == expected.replace("()", ""):
                return True
    return False


def matches_llvm(base, whole, ours):
    """For a name with an expression that llvm-cxxfilt prints otherwise
    than c++filt, whether ours is llvm-cxxfilt's text in the simplified
    forms: the references disagree, and either may be followed. llvm-cxxfilt
    has no -p, so its full text is collapsed and ours must end it after a
    return type, if any."""
    if LLVM_CXXFILT is None or not EXPRESSION.search(base):
        return False
    try:
        llvm = subprocess.run([LLVM_CXXFILT, base], capture_output=True,
                              text=True, timeout=5).stdout.rstrip("\n")
    except (OSError, subprocess.SubprocessError):
        return False
    if llvm in (base, whole):
        return False
    for variant in (llvm, abbreviate(llvm), builtin_names(llvm)):
        collapsed = abbreviate_members(collapse(variant))
        for n in qualifier_choices(collapsed, False):
            if n == ours or (n.endswith(ours) and n[-len(ours) - 1] == " "):
                return True
    return False


LONG_DISCRIMINATOR = re.compile(r"(?<!_)_\d\d")


def judge(line, brief, full):
    mangled, _, ours = line.rstrip("\n").partition("\t")
    base, at, version = mangled.partition("@")
    suffix = at + version
    if not re.fullmatch(r"[A-Za-z0-9_.$]+", base):
        return "refused"
    p = brief.ask(base)
    if p == base:
        return "refused"
    whole = full.ask(base)
    if whole == base:
        # c++filt -p accepts what plain c++filt refuses (it checks clone
        # suffixes such as ".0ar_tc" only when printing them): no verdict.
        return "refused"
    if not ours and unlisted_variant(base, brief, p):
        return "refused"
    expected = [c + suffix for c in candidates(p, whole, base)]
    two_references = TWO_REFERENCES.search(base) is not None
    if any(matches(ours, e, two_references) for e in expected):
        return "match"
    if any(local_operator_or_literal(base, p, ours, e) for e in expected):
        return "match"
    ours_base = ours[:len(ours) - len(suffix)] if suffix else ours
    if ours and ours.endswith(suffix) and matches_llvm(base, whole, ours_base):
        return "match"
    if LONG_DISCRIMINATOR.search(base):
        return "refused"  # rule 18
    return "mismatch\t" + expected[-1]


def main():
    brief = Filter(["-p"])
    full = Filter([])
    if "--pipe" in sys.argv:
        for line in sys.stdin:
            print(judge(line, brief, full), flush=True)
        return
    for line in sys.stdin.read().splitlines():
        print(judge(line, brief, full))


if __name__ == "__main__":
    main()
