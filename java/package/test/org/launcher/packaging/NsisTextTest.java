package org.launcher.packaging;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import org.junit.jupiter.api.Test;

class NsisTextTest {
    /**
     * The script text holds no dollar sign makensis's early passes could
     * read ($%VAR%, $\n, ${X}): each comes from a ${U+24} define. (The
     * installer tests install such names and read them back.)
     */
    @Test
    void quoted() {
        String[][] cases = {
            {"My App", "\"My App\""},
            {"a\"b", "\"a$\\\"b\""},
            {"$%HOME%", "\"${U+24}${U+24}%HOME%\""},
            {"$\\n", "\"${U+24}${U+24}\\n\""},
            {"${NSISDIR}", "\"${U+24}${U+24}{NSISDIR}\""},
            {"Łódź", "\"${U+141}${U+F3}d${U+17A}\""},
            {"\uD83D\uDE00", "\"${U+1F600}\""},
            {"'`\\%&", "\"'`\\%&\""},
        };
        for (String[] c : cases) {
            assertEquals(c[1], NsisText.quoted(c[0]), c[0]);
            assertFalse(NsisText.quoted(c[0]).replace("$\\\"", "").matches(".*\\$(?!\\{U\\+).*"), c[0]);
        }
        assertEquals("\"A&&B\"", NsisText.quotedCaption("A&B"));
    }
}
