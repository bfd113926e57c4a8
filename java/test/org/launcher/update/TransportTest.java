package org.launcher.update;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.net.URI;
import java.net.http.HttpClient;
import java.nio.ByteBuffer;
import java.time.Duration;
import java.util.Map;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class TransportTest {
    /**
     * The rule for every redirect, the library's own and those a caller's
     * client follows itself (which before were checked for the host alone,
     * so that such a client could take https://h/ down to http://h/).
     */
    @ParameterizedTest(name = "{0} -> {1}")
    @CsvSource(delimiter = ' ', nullValues = "-", value = {
        "https://h.example/a https://h.example/b -",
        "http://h.example/a http://h.example/b -",
        "http://h.example/a https://h.example/b -",
        "https://h.example/a http://h.example/a HTTPS",
        "https://h.example/a HTTP://H.EXAMPLE/a HTTPS",
        "https://h.example/a https://other.example/a host",
        "https://h.example/a https://h.example:8443/a host"})
    void aRedirectStaysOnTheHostAndNeverLeavesHttps(String from, String to, String refusal) {
        String why = Transport.refusedRedirect(URI.create(from), URI.create(to));
        assertEquals(refusal, why == null ? null : why.contains("another host") ? "host" : why.contains("from HTTPS") ? "HTTPS" : why);
    }

    /**
     * The deadline grows with the size a request may bring, without
     * overflowing for the largest: a body arrives whole whatever the size
     * announced beforehand, from none to the largest a manifest may state.
     */
    @ParameterizedTest(name = "at most {0} bytes")
    @CsvSource({"5", "1048576", "9223372036854775807"})
    void aRequestOfAnySizeGetsADeadlineItCanMeet(long maxBytes) throws Exception {
        try (TestServer server = new TestServer()) {
            server.routes.put("/f", TestServer.file("hello".getBytes(), "\"e\""));
            Transport transport = new Transport(HttpClient.newHttpClient(), true, Duration.ofSeconds(5));
            try (Transport.Response response = transport.get(server.uri("/f"), Map.of(), "f", maxBytes, () -> false)) {
                int length = 0;
                for (ByteBuffer piece; (piece = response.next()) != null; ) length += piece.remaining();
                assertEquals(200, response.status);
                assertEquals(5, length);
            }
        }
    }
}
