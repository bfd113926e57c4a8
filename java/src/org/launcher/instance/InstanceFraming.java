package org.launcher.instance;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The launcher's request frame, read as the launcher writes it (its
 * single_instance/instance_message.h): little-endian, a 32-bit payload size,
 * then format 1, the current directory's length in UTF-16 units, the
 * argument count, the directory's UTF-16LE units, and each argument as its
 * length and units.
 */
final class InstanceFraming {
    /** The largest frame the launcher sends, size field included. */
    static final int MAX_FRAME_SIZE = 256 * 1024;

    private InstanceFraming() {}

    /** The next frame's payload, or null at the end of the stream before a frame begins. */
    static byte[] readPayload(InputStream in) throws IOException {
        byte[] sizeField = new byte[4];
        int first = in.readNBytes(sizeField, 0, 4);
        if (first == 0) return null;
        if (first < 4) throw new EOFException("request frame cut off in its size field");
        long size = Integer.toUnsignedLong(ByteBuffer.wrap(sizeField).order(ByteOrder.LITTLE_ENDIAN).getInt());
        if (size < 12 || size > MAX_FRAME_SIZE - 4)
            throw new IOException("request frame of " + size + " bytes is outside 12.." + (MAX_FRAME_SIZE - 4));
        byte[] payload = in.readNBytes((int) size);
        if (payload.length < size) throw new EOFException("request frame cut off after " + payload.length + " of " + size + " bytes");
        return payload;
    }

    /** The request a payload holds; IOException names what is wrong with it. */
    static InstanceRequest decode(byte[] payload) throws IOException {
        ByteBuffer in = ByteBuffer.wrap(payload).order(ByteOrder.LITTLE_ENDIAN);
        try {
            int format = in.getInt();
            if (format != 1) throw new IOException("request frame of format " + Integer.toUnsignedString(format) + ", not 1");
            long directoryUnits = Integer.toUnsignedLong(in.getInt());
            long count = Integer.toUnsignedLong(in.getInt());
            if (directoryUnits == 0) throw new IOException("request frame without a current directory");
            String directory = text(in, directoryUnits);
            List<String> arguments = new ArrayList<>();
            for (long i = 0; i < count; i++) arguments.add(text(in, Integer.toUnsignedLong(in.getInt())));
            if (in.hasRemaining()) throw new IOException("request frame has " + in.remaining() + " bytes after its last argument");
            return new InstanceRequest(Path.of(directory), arguments);
        } catch (java.nio.BufferUnderflowException e) {
            throw new IOException("request frame ends inside a field", e);
        } catch (InvalidPathException e) {
            throw new IOException("request frame's current directory is no path here: " + e.getMessage(), e);
        }
    }

    // `units` UTF-16 units: no NUL, every surrogate paired.
    private static String text(ByteBuffer in, long units) throws IOException {
        if (units > in.remaining() / 2) throw new IOException("request frame's text of " + units + " units runs past its end");
        char[] chars = new char[(int) units];
        for (int i = 0; i < chars.length; i++) chars[i] = in.getChar();
        for (int i = 0; i < chars.length; i++) {
            char c = chars[i];
            boolean paired = Character.isHighSurrogate(c) && i + 1 < chars.length && Character.isLowSurrogate(chars[i + 1]);
            if (c == 0 || (Character.isSurrogate(c) && !paired))
                throw new IOException("request frame's text holds a NUL or an unpaired surrogate at unit " + i);
            if (paired) i++;
        }
        return new String(chars);
    }
}
