package org.launcher.instance;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.api.Test;

class InstanceFramingTest {
    // Current directory "C:\D", arguments "a b" and U+00E9 U+1F600: the bytes
    // the launcher's own table test (tests/single_instance/instance_text_test.cc) encodes.
    static final byte[] GOLDEN = HexFormat.of().parseHex(
            "2800000001000000040000000200000043003a005c0044000300000061002000620003000000e9003dd800de");

    static byte[] payloadOf(byte[] frame) {
        return java.util.Arrays.copyOfRange(frame, 4, frame.length);
    }

    /** The launcher's frame decodes to its directory and arguments, text exact. */
    @Test
    void decodesTheLaunchersFrame() throws IOException {
        InstanceRequest request = InstanceFraming.decode(payloadOf(GOLDEN));
        assertEquals(Path.of("C:\\D"), request.currentDirectory());
        assertEquals(List.of("a b", "\u00e9\uD83D\uDE00"), request.arguments());
    }

    /** Requests reach the consumer in the order sent, each answered with one byte after it returned; a throwing consumer loses only its own request. */
    @Test
    void servesRequestsInOrderAndAnswersEach() throws IOException {
        ByteArrayOutputStream stream = new ByteArrayOutputStream();
        for (int i = 0; i < 3; i++) stream.write(GOLDEN);
        List<Integer> seen = new ArrayList<>();
        ByteArrayOutputStream answers = new ByteArrayOutputStream();
        Thread.currentThread().setUncaughtExceptionHandler((t, e) -> seen.add(-1));
        try {
            Instance.serve(new ByteArrayInputStream(stream.toByteArray()), answers, request -> {
                seen.add(answers.size());
                if (seen.size() == 2) throw new IllegalStateException("consumer fails");
            });
        } finally {
            Thread.currentThread().setUncaughtExceptionHandler(null);
        }
        assertEquals(List.of(0, 1, -1, 2), seen, "each request is answered only after the consumer returned");
        assertArrayEquals(new byte[] {1, 1, 1}, answers.toByteArray());
    }

    static List<Object[]> malformedFrames() {
        List<Object[]> cases = new ArrayList<>();
        cases.add(new Object[] {"cut off", java.util.Arrays.copyOf(GOLDEN, GOLDEN.length - 1)});
        cases.add(new Object[] {"size field too large", patched(0, 0x7FFFFFFF)});
        cases.add(new Object[] {"format 2", patched(4, 2)});
        cases.add(new Object[] {"no current directory", patched(8, 0)});
        cases.add(new Object[] {"argument count too high", patched(12, 3)});
        cases.add(new Object[] {"argument longer than the frame", patched(24, 0x7FFFFFFF)});
        byte[] nul = GOLDEN.clone();
        nul[38] = 0;
        cases.add(new Object[] {"NUL in an argument", nul});
        byte[] lone = GOLDEN.clone();
        lone[42] = 'x';
        lone[43] = 0;
        cases.add(new Object[] {"unpaired surrogate", lone});
        byte[] longer = java.util.Arrays.copyOf(GOLDEN, GOLDEN.length + 2);
        ByteBuffer.wrap(longer).order(ByteOrder.LITTLE_ENDIAN).putInt(0, GOLDEN.length - 2);
        cases.add(new Object[] {"bytes after the last argument", longer});
        return cases;
    }

    static byte[] patched(int offset, int value) {
        byte[] frame = GOLDEN.clone();
        ByteBuffer.wrap(frame).order(ByteOrder.LITTLE_ENDIAN).putInt(offset, value);
        return frame;
    }

    /** A frame that is not exactly one well-formed request is refused with IOException, and nothing reaches the consumer. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("malformedFrames")
    void refusesMalformedFrames(String what, byte[] frame) {
        List<InstanceRequest> seen = new ArrayList<>();
        assertThrows(IOException.class,
                () -> Instance.serve(new ByteArrayInputStream(frame), new ByteArrayOutputStream(), seen::add), what);
        assertEquals(List.of(), seen);
    }

    /** Without the launcher's variable the application is a plain one: nothing listens. */
    @Test
    void doesNothingWithoutTheVariable() {
        assertFalse(Instance.onArguments(request -> {}, Map.of()));
        assertFalse(Instance.onArguments(request -> {}, Map.of(Instance.PIPE_VARIABLE, "")));
    }
}
