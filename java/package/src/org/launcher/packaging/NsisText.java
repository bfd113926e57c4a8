package org.launcher.packaging;

/**
 * Text for the installer's script. makensis reads a string in several
 * passes: first it replaces {@code $%VAR%} with the build machine's
 * environment and {@code $\n}-style escapes, then defines ({@code ${X}}),
 * and only then variables, where {@code $$} is a dollar sign. Those early
 * passes do not honour {@code $$}: {@code "$$%HOME%"} becomes a dollar and
 * the build machine's home directory. So the text written here holds no
 * dollar sign of its own: a dollar becomes {@code ${U+24}${U+24}} (two
 * dollars made by the define pass, one dollar at run time), every
 * character outside printable ASCII a {@code ${U+XXXX}} define, and a
 * double quote {@code $\"}. Control characters are refused before (see
 * {@link Names#checkText}).
 */
public final class NsisText {
    private NsisText() {}

    /** TEXT as a double-quoted NSIS string, the same text at run time. */
    public static String quoted(String text) {
        return "\"" + inner(text) + "\"";
    }

    /** TEXT for the inside of a double-quoted NSIS string. */
    public static String inner(String text) {
        StringBuilder out = new StringBuilder();
        text.codePoints().forEach(c -> {
            if (c == '$') out.append("${U+24}${U+24}");
            else if (c == '"') out.append("$\\\"");
            else if (c >= 0x20 && c < 0x7F) out.appendCodePoint(c);
            else if (Character.isISOControl(c)) throw new IllegalArgumentException("control character U+" + Integer.toHexString(c));
            else out.append("${U+").append(Integer.toHexString(c).toUpperCase(java.util.Locale.ROOT)).append('}');
        });
        return out.toString();
    }

    /**
     * TEXT for a window caption or label, where a single {@code &} marks the
     * next letter as the shortcut key: each doubled.
     */
    public static String quotedCaption(String text) {
        return quoted(text.replace("&", "&&"));
    }
}
