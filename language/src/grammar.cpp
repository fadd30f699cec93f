// The score grammar, written as functions over the PEG runtime. Each rule
// function matches one rule with its kind:
//   compound-atomic: the rule runs in compound-atomic mode (own pair, inner pairs)
//   atomic:          the body runs in atomic mode (own pair, no inner normal pairs)
//   normal:          a plain rule in the surrounding mode
//   silent:          no rule at all, just the body
// Nothing is skipped between elements; every blank is written out.
#include <string_view>

#include "language/grammar_rule.hpp"
#include "language/parse.hpp"
#include "peg/parser.hpp"

namespace language {
namespace {

using R = GrammarRule;
using S = peg::ParserState<GrammarRule>;
using peg::Atomicity;

// Sets the mode before recording the rule, so the rule itself runs in compound-atomic mode. atomic
// below records the rule first and switches mode only for the body.
template <class F>
bool compound_atomic(S& s, R rule, F&& body) {
    return s.atomic(Atomicity::CompoundAtomic, [&] { return s.rule(rule, body); });
}

// Used by compound_notes, inner, assign_value and return_.
template <class F>
bool atomic(S& s, R rule, F&& body) {
    return s.rule(rule, [&] { return s.atomic(Atomicity::Atomic, body); });
}

template <class F>
bool normal(S& s, R rule, F&& body) {
    return s.rule(rule, body);
}

// A sequence: all elements in turn, or nothing.
template <class F>
bool seq(S& s, F&& body) {
    return s.sequence(body);
}

template <class F>
bool star(S& s, F&& body) {
    return s.repeat(body);
}

// One or more; the first attempt restores itself when it fails.
template <class F>
bool plus(S& s, F&& body) {
    // Needs one match of body, then s.repeat takes any further matches. whitespaces1 and wss1 use
    // this to demand at least one blank.
    return seq(s, [&] { return body() && s.repeat(body); });
}

template <class F>
bool opt(S& s, F&& body) {
    return s.optional(body);
}

template <class F>
bool not_(S& s, F&& body) {
    // Matches only where body fails. As a PEG lookahead it consumes nothing, so the guards test a
    // prefix without taking it.
    return s.negative_lookahead(body);
}

// Case-sensitive; only float_'s exponent letter uses literal_insensitive.
bool lit(S& s, std::string_view text) { return s.literal(text); }

bool digit(S& s) { return s.range('0', '9'); }
bool lower(S& s) { return s.range('a', 'z'); }

// ---- forward declarations of every rule ----------------------------------
bool eoi(S&);
bool block(S&);
bool comment(S&);
bool line(S&);
bool chain(S&);
bool node(S&);
bool point_node(S&);
bool points(S&);
bool math_expression(S&);
bool is_looping(S&);
bool point(S&);
bool time(S&);
bool bar(S&);
bool sign(S&);
bool ms(S&);
bool second(S&);
bool psampler(S&);
bool msgsynth(S&);
bool pattern_synth(S&);
bool adc(S&);
bool expr(S&);
bool eval(S&);
bool eval_content(S&);
bool return_(S&);
bool eval_sentence(S&);
bool assign_to(S&);
bool assign_value(S&);
bool value_char(S&);
bool valid_token(S&);
bool var(S&);
bool meta(S&);
bool code(S&);
bool inner(S&);
bool char_(S&);
bool arrange(S&);
bool reverb(S&);
bool balance(S&);
bool get(S&);
bool sendpass(S&);
bool plate(S&);
bool envperc(S&);
bool delayn(S&);
bool delayms(S&);
// seq_ implements R::seq, because the name seq belongs to the sequence helper above.
bool seq_(S&);
bool adsr(S&);
bool choose(S&);
bool mix(S&);
bool apfmsgain(S&);
bool lpf(S&);
bool rhpf(S&);
bool mul(S&);
bool imp(S&);
bool bd(S&);
bool sn(S&);
bool hh(S&);
bool sawsynth(S&);
bool squsynth(S&);
bool trisynth(S&);
bool add(S&);
bool sin(S&);
bool saw(S&);
bool squ(S&);
bool tri(S&);
bool pan(S&);
bool constsig(S&);
bool onepole(S&);
bool speed(S&);
bool noise(S&);
bool sp(S&);
bool event(S&);
bool pattern(S&);
bool pattern_event_body(S&);
bool value_time(S&);
bool number(S&);
bool float_(S&);
bool symbol(S&);
bool compound_notes(S&);
bool compound(S&);
bool note(S&);
bool note_ref(S&);
bool reference(S&);
bool loose_match(S&);
bool rest(S&);
bool integer(S&);
bool whitespace(S&);
bool ws(S&);
bool node_name(S&);

// ---- blanks ----------------------------------------------------------------

// WHITESPACE: silent, its body atomic.
bool whitespace(S& s) {
    // Space, comma, bar and tab all count as blanks, so commas and bars between parameters read
    // like spaces. A newline is not a blank here, so line breaks stand only where a rule names
    // them.
    return s.atomic(Atomicity::Atomic,
                    [&] { return lit(s, " ") || lit(s, ",") || lit(s, "|") || lit(s, "\t"); });
}

// ws: silent; the blanks and the newline.
bool ws(S& s) { return lit(s, " ") || lit(s, ",") || lit(s, "|") || lit(s, "\t") || lit(s, "\n"); }

bool whitespaces(S& s) {
    return star(s, [&] { return whitespace(s); });
}
// Every parameter form starts with this, so a keyword must be followed by a blank; this is what
// makes "saw" fail on "sawsynth".
bool whitespaces1(S& s) {
    return plus(s, [&] { return whitespace(s); });
}
// Blanks including newlines, used by point lists and eval.
bool wss(S& s) {
    return star(s, [&] { return ws(s); });
}
// At least one blank or newline; expr and eval need it after their keyword.
bool wss1(S& s) {
    return plus(s, [&] { return ws(s); });
}

// Accepts \n, \r\n or \r, but only comment uses it; block and chain break lines on \n alone.
bool newline(S& s) { return lit(s, "\n") || lit(s, "\r\n") || lit(s, "\r"); }

// ---- structure -------------------------------------------------------------

bool eoi(S& s) {
    // Produces an EOI pair at the end, which build_table skips because it reads only line pairs.
    return normal(s, R::EOI, [&] { return s.end_of_input(); });
}

bool block(S& s) {
    // The whole input must match. It takes leading newlines and blanks, then lines or comments,
    // each optionally followed by blanks, a ";" and newline-led blank runs, and then EOI. Text
    // that no line or comment takes makes EOI fail, and so the parse. No newline is required
    // between two lines; blanks or ";" are enough.
    return compound_atomic(s, R::block, [&] {
        return seq(s, [&] {
            return s.start_of_input() && star(s, [&] { return lit(s, "\n") || whitespace(s); }) &&
                   star(s,
                        [&] {
                            return seq(s, [&] {
                                return (line(s) || comment(s)) && whitespaces(s) &&
                                       opt(s, [&] { return lit(s, ";"); }) && whitespaces(s) &&
                                       star(s, [&] {
                                           return seq(
                                               s, [&] { return lit(s, "\n") && whitespaces(s); });
                                       });
                            });
                        }) &&
                   eoi(s);
        });
    });
}

// comment: silent. Runs to the end of its line and takes the line breaks after it.
bool comment(S& s) {
    // Takes "//" and every character up to, but not including, the next line break, then any run
    // of line breaks. Being silent, it leaves no pair, so comments never reach the table.
    return seq(s, [&] {
        return lit(s, "//") &&
               star(s,
                    [&] {
                        return seq(s,
                                   [&] { return not_(s, [&] { return newline(s); }) && s.any(); });
                    }) &&
               star(s, [&] { return newline(s); });
    });
}

bool line(S& s) {
    return compound_atomic(s, R::line, [&] {
        return seq(s, [&] {
            // A line such as "~out: sin 440 >> mul 0.5": the reference names the chain, and blanks
            // may stand around the colon.
            return reference(s) && whitespaces(s) && lit(s, ":") && whitespaces(s) && chain(s);
        });
    });
}

bool chain(S& s) {
    return compound_atomic(s, R::chain, [&] {
        return seq(s, [&] {
            // Nodes are joined by ">>". One "\n" may stand before the ">>", so a chain can
            // continue on the next line when that line starts with ">>"; an empty line in between
            // ends the chain.
            return node(s) && star(s, [&] {
                       return seq(s, [&] {
                           return whitespaces(s) && opt(s, [&] { return lit(s, "\n"); }) &&
                                  whitespaces(s) && lit(s, ">>") && whitespaces(s) && node(s);
                       });
                   });
        });
    });
}

bool node(S& s) {
    return compound_atomic(s, R::node, [&] {
        // Ordered choice, where the first statement that matches wins. For example, "saw" is tried
        // before "sawsynth", yet "sawsynth 1 2" fails saw at the "s" right after its keyword and
        // goes on to reach sawsynth.
        return reverb(s) || arrange(s) || psampler(s) || mix(s) || seq_(s) || choose(s) || mul(s) ||
               add(s) || sin(s) || saw(s) || squ(s) || tri(s) || pan(s) || speed(s) || noise(s) ||
               onepole(s) || sp(s) || constsig(s) || lpf(s) || rhpf(s) || imp(s) || delayn(s) ||
               delayms(s) || envperc(s) || apfmsgain(s) || plate(s) || sendpass(s) || get(s) ||
               bd(s) || sn(s) || hh(s) || expr(s) || eval(s) || point_node(s) || meta(s) ||
               sawsynth(s) || squsynth(s) || trisynth(s) || balance(s) || adc(s) ||
               pattern_synth(s) || msgsynth(s) || adsr(s);
    });
}

// ---- tokens ----------------------------------------------------------------

bool sign_char(S& s) { return lit(s, "+") || lit(s, "-"); }

bool number(S& s) {
    // float_ is tried first. "2.5e-3" is a float, but "1e5" is not, since a float needs ".", so it
    // matches integer "1" and leaves "e5" unmatched.
    return compound_atomic(s, R::number, [&] { return float_(s) || integer(s); });
}

bool float_(S& s) {
    return compound_atomic(s, R::float_, [&] {
        return seq(s, [&] {
            return opt(s, [&] { return sign_char(s); }) && plus(s, [&] { return digit(s); }) &&
                   lit(s, ".") && star(s, [&] { return digit(s); }) && opt(s, [&] {
                       // The exponent letter is e or E, and its digits come from integer, which
                       // allows a sign, as in "1.5e+2".
                       return seq(s, [&] { return s.literal_insensitive("e") && integer(s); });
                   });
        });
    });
}

bool integer(S& s) {
    return compound_atomic(s, R::integer, [&] {
        return seq(s, [&] {
            return opt(s, [&] { return sign_char(s); }) && plus(s, [&] { return digit(s); }) &&
                   not_(s, [&] { return lit(s, "."); });
        });
    });
}

bool name_char(S& s) {
    return lower(s) || s.range('A', 'Z') || digit(s) || lit(s, "_") || lit(s, "-");
}

// Either a name in single quotes or a name after a backslash; the pair's text keeps the quote or
// backslash.
bool symbol(S& s) {
    return compound_atomic(s, R::symbol, [&] {
        return seq(s,
                   [&] {
                       return lit(s, "'") && plus(s, [&] { return name_char(s); }) && lit(s, "'");
                   }) ||
               seq(s, [&] { return lit(s, "\\") && plus(s, [&] { return name_char(s); }); });
    });
}

bool reference(S& s) {
    return compound_atomic(s, R::reference, [&] {
        return seq(s, [&] {
            // Takes an optional "~" or "_", a lowercase letter, then lowercase letters, digits or
            // underscores, and an optional ".." loose_match, as in "~lfo2..". Uppercase never
            // matches, and a bare word such as "sin" matches reference too.
            return opt(s, [&] { return lit(s, "~") || lit(s, "_"); }) &&
                   plus(s, [&] { return lower(s); }) &&
                   star(s, [&] { return lit(s, "_") || lower(s) || digit(s); }) &&
                   opt(s, [&] { return loose_match(s); });
        });
    });
}

bool loose_match(S& s) {
    return compound_atomic(s, R::loose_match, [&] { return lit(s, ".."); });
}

bool node_name(S& s) {
    return compound_atomic(s, R::node_name, [&] {
        // Tries each reserved word as a prefix. Because lit matches a prefix, a longer word that
        // begins with a reserved word also matches.
        for (std::string_view word : node_name_words) {
            if (lit(s, word)) return true;
        }
        return false;
    });
}

// ---- parameter forms -------------------------------------------------------

bool guard(S& s) {
    // Refuses any parameter that begins with a reserved word, even where number or reference would
    // match it.
    return not_(s, [&] { return node_name(s); });
}
bool strict_guard(S& s) {
    // Also refuses anything that reference matches before a number is tried.
    return not_(s, [&] { return node_name(s) || reference(s); });
}

// Each form is matched after the blanks that precede every parameter.
bool number_or_reference(S& s) {
    // The parameter form of sin, mul and the like: blanks, then a guarded number or reference.
    return seq(s, [&] { return whitespaces1(s) && guard(s) && (number(s) || reference(s)); });
}
bool guarded_number(S& s) {
    return seq(s, [&] { return whitespaces1(s) && guard(s) && number(s); });
}
bool strict_number(S& s) {
    return seq(s, [&] { return whitespaces1(s) && strict_guard(s) && number(s); });
}
// No guard: any number after blanks.
bool plain_number(S& s) {
    return seq(s, [&] { return whitespaces1(s) && number(s); });
}
bool plain_reference(S& s) {
    return seq(s, [&] { return whitespaces1(s) && reference(s); });
}
bool plain_integer(S& s) {
    return seq(s, [&] { return whitespaces1(s) && integer(s); });
}

// keyword, then one number or reference: sin, saw, mul and the like.
bool one_number_or_reference(S& s, R rule, std::string_view keyword) {
    return compound_atomic(
        s, rule, [&] { return seq(s, [&] { return lit(s, keyword) && number_or_reference(s); }); });
}

// keyword, then `count` strict numbers: envperc and the synth voices.
bool strict_numbers(S& s, R rule, std::string_view keyword, int count) {
    return compound_atomic(s, rule, [&] {
        return seq(s, [&] {
            // Returning false partway, after the keyword or some numbers have matched, relies on
            // seq to put the position back.
            if (!lit(s, keyword)) return false;
            for (int i = 0; i < count; ++i) {
                if (!strict_number(s)) return false;
            }
            return true;
        });
    });
}

// keyword, then one guarded number: imp, adc and the drum voices.
bool one_guarded_number(S& s, R rule, std::string_view keyword) {
    return compound_atomic(
        s, rule, [&] { return seq(s, [&] { return lit(s, keyword) && guarded_number(s); }); });
}

// keyword, then one or more plain references: mix and sendpass.
bool reference_list(S& s, R rule, std::string_view keyword) {
    return compound_atomic(s, rule, [&] {
        return seq(s, [&] {
            // At least one reference, each after its own blanks.
            return lit(s, keyword) && plain_reference(s) &&
                   star(s, [&] { return plain_reference(s); });
        });
    });
}

// ---- signal, filter, routing and effect statements ---------------------------

bool sin(S& s) { return one_number_or_reference(s, R::sin, "sin"); }
bool saw(S& s) { return one_number_or_reference(s, R::saw, "saw"); }
bool squ(S& s) { return one_number_or_reference(s, R::squ, "squ"); }
bool tri(S& s) { return one_number_or_reference(s, R::tri, "tri"); }
bool mul(S& s) { return one_number_or_reference(s, R::mul, "mul"); }
bool add(S& s) { return one_number_or_reference(s, R::add, "add"); }
bool pan(S& s) { return one_number_or_reference(s, R::pan, "pan"); }
bool onepole(S& s) { return one_number_or_reference(s, R::onepole, "onepole"); }
bool delayn(S& s) { return one_number_or_reference(s, R::delayn, "delayn"); }
bool delayms(S& s) { return one_number_or_reference(s, R::delayms, "delayms"); }
bool imp(S& s) { return one_guarded_number(s, R::imp, "imp"); }
// imp and adc take only a guarded number, never a reference.
bool adc(S& s) { return one_guarded_number(s, R::adc, "adc"); }

bool noise(S& s) {
    return compound_atomic(s, R::noise, [&] {
        // Either spelling, then one number with no reserved-word guard.
        return seq(s, [&] { return (lit(s, "noiz") || lit(s, "noise")) && plain_number(s); });
    });
}

bool speed(S& s) {
    return compound_atomic(
        s, R::speed, [&] { return seq(s, [&] { return lit(s, "speed") && plain_number(s); }); });
}

bool plate(S& s) { return strict_numbers(s, R::plate, "plate", 1); }

bool constsig(S& s) {
    return compound_atomic(s, R::constsig, [&] {
        return seq(s, [&] {
            // A pattern is tried before an event. Both open with the quoted body, but only a
            // pattern goes on to "(...)", so a quoted list without parentheses falls through to
            // event.
            return (lit(s, "sig") || lit(s, "constsig")) && whitespaces1(s) && guard(s) &&
                   (number(s) || pattern(s) || event(s));
        });
    });
}

bool lpf(S& s) {
    return compound_atomic(s, R::lpf, [&] {
        return seq(s, [&] {
            // The first parameter may be a number, reference, pattern or event, and a strict
            // number always follows it.
            return lit(s, "lpf") && whitespaces1(s) && guard(s) &&
                   (number(s) || reference(s) || pattern(s) || event(s)) && strict_number(s);
        });
    });
}

bool rhpf(S& s) {
    return compound_atomic(s, R::rhpf, [&] {
        return seq(s, [&] {
            return (lit(s, "rhpf") || lit(s, "hpf")) && number_or_reference(s) && strict_number(s);
        });
    });
}

bool apfmsgain(S& s) {
    return compound_atomic(s, R::apfmsgain, [&] {
        return seq(s, [&] {
            return (lit(s, "apfgain") || lit(s, "apfmsgain")) && number_or_reference(s) &&
                   strict_number(s);
        });
    });
}

bool balance(S& s) {
    return compound_atomic(s, R::balance, [&] {
        // Two references with no guard, so words that begin with a reserved word are accepted
        // here.
        return seq(s,
                   [&] { return lit(s, "balance") && plain_reference(s) && plain_reference(s); });
    });
}

bool get(S& s) {
    return compound_atomic(s, R::get, [&] {
        return seq(s, [&] { return lit(s, "get") && whitespaces1(s) && guard(s) && reference(s); });
    });
}

bool mix(S& s) { return reference_list(s, R::mix, "mix"); }
bool sendpass(S& s) { return reference_list(s, R::sendpass, "sendpass"); }
bool reverb(S& s) { return strict_numbers(s, R::reverb, "reverb", 5); }

// ---- envelope, sequence, sampler and synth statements ------------------------

bool envperc(S& s) { return strict_numbers(s, R::envperc, "envperc", 2); }
bool sawsynth(S& s) { return strict_numbers(s, R::sawsynth, "sawsynth", 2); }
bool squsynth(S& s) { return strict_numbers(s, R::squsynth, "squsynth", 2); }
bool trisynth(S& s) { return strict_numbers(s, R::trisynth, "trisynth", 2); }
bool bd(S& s) { return one_guarded_number(s, R::bd, "bd"); }
bool sn(S& s) { return one_guarded_number(s, R::sn, "sn"); }
bool hh(S& s) { return one_guarded_number(s, R::hh, "hh"); }

bool adsr(S& s) {
    return compound_atomic(s, R::adsr, [&] {
        return seq(s, [&] {
            return lit(s, "adsr") && guarded_number(s) && guarded_number(s) && guarded_number(s) &&
                   guarded_number(s);
        });
    });
}

bool seq_(S& s) {
    return compound_atomic(s, R::seq, [&] {
        // Takes one compound_notes run after blanks, such as "seq 60_62 ~a_". Compounds are
        // separated by blanks, and the notes inside a compound are written together.
        return seq(s, [&] { return lit(s, "seq") && whitespaces1(s) && compound_notes(s); });
    });
}

bool choose(S& s) {
    return compound_atomic(s, R::choose, [&] {
        return seq(s, [&] {
            // Integers only: a following "2.5" is not taken, because integer refuses its ".".
            return lit(s, "choose") && plain_integer(s) &&
                   star(s, [&] { return plain_integer(s); });
        });
    });
}

bool arrange(S& s) {
    return compound_atomic(s, R::arrange, [&] {
        // Each entry is a reference then a number, as in "arrange ~a 4 ~b 8", and at least one
        // entry is needed.
        const auto entry = [&] {
            return seq(s, [&] { return plain_reference(s) && plain_number(s); });
        };
        return seq(s, [&] { return lit(s, "arrange") && entry() && star(s, entry); });
    });
}

bool sp(S& s) {
    return compound_atomic(s, R::sp, [&] {
        return seq(s, [&] {
            return (lit(s, "sp") || lit(s, "sampler")) && whitespaces1(s) &&
                   not_(s, [&] { return node_name(s) || reference(s) || number(s); }) && symbol(s);
        });
    });
}

bool psampler(S& s) {
    return compound_atomic(s, R::psampler, [&] {
        return seq(
            s, [&] { return lit(s, "psampler") && whitespaces1(s) && (pattern(s) || event(s)); });
    });
}

bool msgsynth(S& s) {
    return compound_atomic(s, R::msgsynth, [&] {
        return seq(s, [&] {
            // The symbol and two numbers become the statement's three parameters in build_ast.
            return (lit(s, "msgsynth") || lit(s, "msg_synth")) && whitespaces1(s) && guard(s) &&
                   symbol(s) && guarded_number(s) && guarded_number(s);
        });
    });
}

bool pattern_synth(S& s) {
    return compound_atomic(s, R::pattern_synth, [&] {
        return seq(s, [&] {
            // Three spellings, then a code block in backquotes and a guarded number.
            return (lit(s, "psynth") || lit(s, "p_synth") || lit(s, "pattern_synth")) &&
                   whitespaces1(s) && code(s) && guarded_number(s);
        });
    });
}

bool point_node(S& s) {
    return compound_atomic(s, R::point_node, [&] {
        return seq(s, [&] {
            // Points, then an optional "/" or "*" span expression and an optional "!" loop mark,
            // each of which may be preceded by blanks or newlines, as in "[0 => 0 1/4 => 1] /2 !".
            return points(s) && wss(s) && opt(s, [&] { return math_expression(s); }) && wss(s) &&
                   opt(s, [&] { return is_looping(s); });
        });
    });
}

// ---- breakpoint notation -----------------------------------------------------

bool points(S& s) {
    return compound_atomic(s, R::points, [&] {
        return seq(s, [&] {
            // The list may be empty, as in "[]".
            return lit(s, "[") && wss(s) && star(s, [&] { return point(s); }) && wss(s) &&
                   lit(s, "]");
        });
    });
}

bool point(S& s) {
    return compound_atomic(s, R::point, [&] {
        // A breakpoint is a time, "=>", then a number, with blanks or newlines allowed around
        // each, as in "1/4 + 10_ms => 0.5".
        return seq(
            s, [&] { return time(s) && wss(s) && lit(s, "=>") && wss(s) && number(s) && wss(s); });
    });
}

bool time(S& s) {
    return compound_atomic(s, R::time, [&] {
        return seq(s, [&] {
            // bar comes first so that "3/4" reads as a bar; number alone would stop at "3".
            return (bar(s) || number(s)) && opt(s, [&] {
                       return seq(
                           s, [&] { return wss(s) && sign(s) && wss(s) && (ms(s) || second(s)); });
                   });
        });
    });
}

bool bar(S& s) {
    return compound_atomic(s, R::bar, [&] {
        // Two integers around "/", with blanks allowed; "1.5/4" is no bar, because integer refuses
        // the ".".
        return seq(s, [&] { return integer(s) && wss(s) && lit(s, "/") && wss(s) && integer(s); });
    });
}

bool sign(S& s) {
    return compound_atomic(s, R::sign, [&] { return sign_char(s); });
}

bool ms(S& s) {
    // A number followed directly by "_ms", as in "10_ms", with no blank before the underscore.
    return compound_atomic(
        s, R::ms, [&] { return seq(s, [&] { return number(s) && lit(s, "_") && lit(s, "ms"); }); });
}

bool second(S& s) {
    return compound_atomic(s, R::second, [&] {
        // Like ms but with "_s", as in "2_s". ms is tried first and fails on "2_s" at its "ms"
        // literal.
        return seq(s, [&] { return number(s) && lit(s, "_") && lit(s, "s"); });
    });
}

bool math_expression(S& s) {
    return compound_atomic(s, R::math_expression, [&] {
        return seq(s, [&] {
            // "/" or "*", optional blanks, then either a number or a bar in parentheses with no
            // blank just inside the parentheses, as in "/4" or "* (3/4)".
            return (lit(s, "/") || lit(s, "*")) && wss(s) &&
                   (number(s) || seq(s, [&] { return lit(s, "(") && bar(s) && lit(s, ")"); }));
        });
    });
}

bool is_looping(S& s) {
    return compound_atomic(s, R::is_looping, [&] { return lit(s, "!"); });
}

// ---- events, patterns and notes ---------------------------------------------

bool event(S& s) {
    return compound_atomic(s, R::event, [&] {
        return seq(s, [&] { return lit(s, "\"") && pattern_event_body(s) && lit(s, "\""); });
    });
}

bool pattern(S& s) {
    return compound_atomic(s, R::pattern, [&] {
        return seq(s, [&] {
            return lit(s, "\"") && pattern_event_body(s) && lit(s, "\"") && lit(s, "(") &&
                   opt(s, [&] { return number(s); }) && lit(s, ")");
        });
    });
}

bool pattern_event_body(S& s) {
    return compound_atomic(s, R::pattern_event_body, [&] {
        return seq(s, [&] {
            // Blanks may lead and one or more blanks separate the items, but none may trail: `"1@0
            // "` fails at the closing quote.
            return whitespaces(s) && value_time(s) && star(s, [&] {
                       return seq(s, [&] { return whitespaces1(s) && value_time(s); });
                   });
        });
    });
}

bool value_time(S& s) {
    return compound_atomic(s, R::value_time, [&] {
        return seq(s, [&] { return (number(s) || symbol(s)) && lit(s, "@") && number(s); });
    });
}

bool compound_notes(S& s) {
    // Compounds separated by same-line blanks; a newline ends the run.
    return atomic(s, R::compound_notes, [&] {
        return seq(s, [&] {
            return compound(s) &&
                   star(s, [&] { return seq(s, [&] { return whitespaces1(s) && compound(s); }); });
        });
    });
}

bool compound(S& s) {
    // One or more notes with nothing between them.
    return compound_atomic(s, R::compound, [&] { return plus(s, [&] { return note(s); }); });
}

bool note(S& s) {
    // integer comes before rest and note_ref, and a signed integer such as "-2" is a note too.
    return compound_atomic(s, R::note, [&] { return integer(s) || rest(s) || note_ref(s); });
}

bool note_ref(S& s) {
    // "~" and exactly one lowercase letter, as in "~a"; a second letter is left unmatched.
    return compound_atomic(s, R::note_ref,
                           [&] { return seq(s, [&] { return lit(s, "~") && lower(s); }); });
}

bool rest(S& s) {
    return compound_atomic(s, R::rest, [&] { return lit(s, "_"); });
}

// ---- code blocks and expressions --------------------------------------------

bool code(S& s) {
    // Backquotes around inner. The pair's text keeps them, and build_ast strips them for expr and
    // meta.
    return compound_atomic(
        s, R::code, [&] { return seq(s, [&] { return lit(s, "`") && inner(s) && lit(s, "`"); }); });
}

bool inner(S& s) {
    // Zero or more characters, so "``" is an empty block.
    return atomic(s, R::inner, [&] { return star(s, [&] { return char_(s); }); });
}

bool hex_digit(S& s) { return digit(s) || s.range('a', 'f') || s.range('A', 'F'); }

bool char_(S& s) {
    return normal(s, R::char_, [&] {
        return seq(s,
                   [&] {
                       return not_(s, [&] { return lit(s, "`") || lit(s, "\\"); }) && s.any();
                   }) ||
               seq(s, [&] {
                   return lit(s, "\\") &&
                          (lit(s, "\"") || lit(s, "\\") || lit(s, "/") || lit(s, "b") ||
                           lit(s, "f") || lit(s, "n") || lit(s, "r") || lit(s, "t") || seq(s, [&] {
                               return lit(s, "u") && hex_digit(s) && hex_digit(s) && hex_digit(s) &&
                                      hex_digit(s);
                           }));
               });
    });
}

bool expr(S& s) {
    // The blanks after "expr" may include newlines, while "meta" and "script" allow only same-line
    // blanks.
    return compound_atomic(
        s, R::expr, [&] { return seq(s, [&] { return lit(s, "expr") && wss1(s) && code(s); }); });
}

bool meta(S& s) {
    return compound_atomic(s, R::meta, [&] {
        return seq(
            s, [&] { return (lit(s, "meta") || lit(s, "script")) && whitespaces1(s) && code(s); });
    });
}

bool eval(S& s) {
    return compound_atomic(s, R::eval, [&] {
        return seq(s, [&] {
            // The backquotes are matched here rather than by code, so eval_content holds only the
            // sentences and the return.
            return lit(s, "eval") && wss1(s) && lit(s, "`") && eval_content(s) && lit(s, "`");
        });
    });
}

bool eval_content(S& s) {
    return compound_atomic(s, R::eval_content, [&] {
        // Any number of "name := value;" sentences, each with blanks or newlines around it, then
        // the return expression, which may be empty, as in "a := 2; b := a * 3; b + 1".
        return seq(s, [&] {
            return star(s,
                        [&] {
                            return seq(s, [&] { return wss(s) && eval_sentence(s) && wss(s); });
                        }) &&
                   return_(s);
        });
    });
}

bool eval_sentence(S& s) {
    return compound_atomic(s, R::eval_sentence, [&] {
        return seq(s, [&] {
            return assign_to(s) && wss(s) && lit(s, ":=") && wss(s) && assign_value(s) && wss(s) &&
                   lit(s, ";");
        });
    });
}

bool assign_to(S& s) {
    return compound_atomic(s, R::assign_to, [&] { return var(s); });
}

bool assign_value(S& s) {
    // Takes everything up to the ";", blanks included, because value_char stops only at ";" or a
    // backquote.
    return atomic(s, R::assign_value, [&] { return star(s, [&] { return value_char(s); }); });
}

bool return_(S& s) {
    return atomic(s, R::return_, [&] { return star(s, [&] { return value_char(s); }); });
}

bool value_char(S& s) {
    return normal(s, R::value_char, [&] {
        return seq(s, [&] {
            // Stops at ";" or a backquote; every other character must be a valid_token.
            return not_(s, [&] { return lit(s, ";") || lit(s, "`"); }) && valid_token(s);
        });
    });
}

bool valid_token(S& s) {
    return normal(s, R::valid_token, [&] {
        // var is tried first, so a name is one token, and two-character comparisons come before
        // ">" and "<". Tabs, commas, uppercase letters and quotes are no tokens, so an assignment
        // or return holding one cannot reach its closing ";" or backquote.
        return var(s) || lit(s, " ") || lit(s, "\n") || lit(s, "%") || lit(s, "+") || lit(s, "-") ||
               lit(s, "*") || lit(s, "/") || lit(s, "^") || lit(s, "(") || lit(s, ")") ||
               lit(s, "[") || lit(s, "]") || lit(s, ">=") || lit(s, "<=") || lit(s, "==") ||
               lit(s, "!=") || lit(s, ">") || lit(s, "<") || lit(s, "&") || lit(s, ".") || digit(s);
    });
}

// var: silent.
bool var(S& s) {
    // Silent, so assign_to and valid_token, which use it, carry its text in their own pairs.
    return seq(s, [&] {
        return plus(s, [&] { return lower(s); }) &&
               star(s, [&] { return lit(s, "_") || lower(s) || digit(s); });
    });
}

bool run(R rule, S& s) {
    // Maps each enumerator to its rule function, so parse_rule can start from any rule. Silent
    // rules such as comment, ws, WHITESPACE and var match without a pair of their own.
    switch (rule) {
        case R::EOI:
            return eoi(s);
        case R::block:
            return block(s);
        case R::comment:
            return comment(s);
        case R::line:
            return line(s);
        case R::chain:
            return chain(s);
        case R::node:
            return node(s);
        case R::point_node:
            return point_node(s);
        case R::points:
            return points(s);
        case R::math_expression:
            return math_expression(s);
        case R::is_looping:
            return is_looping(s);
        case R::point:
            return point(s);
        case R::time:
            return time(s);
        case R::bar:
            return bar(s);
        case R::sign:
            return sign(s);
        case R::ms:
            return ms(s);
        case R::second:
            return second(s);
        case R::psampler:
            return psampler(s);
        case R::msgsynth:
            return msgsynth(s);
        case R::pattern_synth:
            return pattern_synth(s);
        case R::adc:
            return adc(s);
        case R::expr:
            return expr(s);
        case R::eval:
            return eval(s);
        case R::eval_content:
            return eval_content(s);
        case R::return_:
            return return_(s);
        case R::eval_sentence:
            return eval_sentence(s);
        case R::assign_to:
            return assign_to(s);
        case R::assign_value:
            return assign_value(s);
        case R::value_char:
            return value_char(s);
        case R::valid_token:
            return valid_token(s);
        case R::var:
            return var(s);
        case R::meta:
            return meta(s);
        case R::code:
            return code(s);
        case R::inner:
            return inner(s);
        case R::char_:
            return char_(s);
        case R::arrange:
            return arrange(s);
        case R::reverb:
            return reverb(s);
        case R::balance:
            return balance(s);
        case R::get:
            return get(s);
        case R::sendpass:
            return sendpass(s);
        case R::plate:
            return plate(s);
        case R::envperc:
            return envperc(s);
        case R::delayn:
            return delayn(s);
        case R::delayms:
            return delayms(s);
        case R::seq:
            return seq_(s);
        case R::adsr:
            return adsr(s);
        case R::choose:
            return choose(s);
        case R::mix:
            return mix(s);
        case R::apfmsgain:
            return apfmsgain(s);
        case R::lpf:
            return lpf(s);
        case R::rhpf:
            return rhpf(s);
        case R::mul:
            return mul(s);
        case R::imp:
            return imp(s);
        case R::bd:
            return bd(s);
        case R::sn:
            return sn(s);
        case R::hh:
            return hh(s);
        case R::sawsynth:
            return sawsynth(s);
        case R::squsynth:
            return squsynth(s);
        case R::trisynth:
            return trisynth(s);
        case R::add:
            return add(s);
        case R::sin:
            return sin(s);
        case R::saw:
            return saw(s);
        case R::squ:
            return squ(s);
        case R::tri:
            return tri(s);
        case R::pan:
            return pan(s);
        case R::constsig:
            return constsig(s);
        case R::onepole:
            return onepole(s);
        case R::speed:
            return speed(s);
        case R::noise:
            return noise(s);
        case R::sp:
            return sp(s);
        case R::event:
            return event(s);
        case R::pattern:
            return pattern(s);
        case R::pattern_event_body:
            return pattern_event_body(s);
        case R::value_time:
            return value_time(s);
        case R::number:
            return number(s);
        case R::float_:
            return float_(s);
        case R::symbol:
            return symbol(s);
        case R::compound_notes:
            return compound_notes(s);
        case R::compound:
            return compound(s);
        case R::note:
            return note(s);
        case R::note_ref:
            return note_ref(s);
        case R::reference:
            return reference(s);
        case R::loose_match:
            return loose_match(s);
        case R::rest:
            return rest(s);
        case R::integer:
            return integer(s);
        case R::WHITESPACE:
            return whitespace(s);
        case R::ws:
            return ws(s);
        case R::node_name:
            return node_name(s);
    }
    // Reached only for a value outside the enumerators.
    return false;
}

}  // namespace

std::variant<ParseTree, ParseError> parse_rule(GrammarRule start, std::string_view input) {
    // start is captured by copy, and every parse goes through run.
    return peg::parse<GrammarRule>(input, [start](S& s) { return run(start, s); });
}

std::variant<ParseTree, ParseError> parse_rule(GrammarRule start, std::string_view input,
                                               ParseMemory& memory) {
    return peg::parse<GrammarRule>(input, memory, [start](S& s) { return run(start, s); });
}

}  // namespace language
