// Captures what an independent SimConnect client (the npm package node-simconnect) sends for an
// Open, an AddToDataDefinition and a RequestDataOnSimObject, through a loopback listener that
// answers the Open, and writes the packets as hex lines: the reference the wire codec's test
// compares its own packets with. Run from a folder where node-simconnect is installed:
//   npm install --no-save node-simconnect@4.2.0 && node capture_reference.mjs > reference.txt
import net from "node:net";
import { open, Protocol, SimConnectDataType, SimConnectPeriod, DataRequestFlag } from "node-simconnect";

function openAnswer() {
  const body = Buffer.alloc(256 + 40);
  body.write("Lockheed Martin Prepar3D v5", 0, "latin1");
  [5, 3, 17, 28160, 5, 3, 17, 28160, 0, 0].forEach((v, i) => body.writeUInt32LE(v, 256 + 4 * i));
  const head = Buffer.alloc(12);
  head.writeUInt32LE(12 + body.length, 0);
  head.writeUInt32LE(4, 4);
  head.writeUInt32LE(2, 8); // the answer to the Open
  return Buffer.concat([head, body]);
}

const packets = [];
const server = net.createServer((socket) => {
  let buffered = Buffer.alloc(0);
  socket.on("data", (data) => {
    buffered = Buffer.concat([buffered, data]);
    while (buffered.length >= 4 && buffered.length >= buffered.readUInt32LE(0)) {
      const size = buffered.readUInt32LE(0);
      packets.push(buffered.subarray(0, size));
      buffered = buffered.subarray(size);
      if (packets.length === 1) socket.write(openAnswer());
    }
  });
});

server.listen(0, "127.0.0.1", async () => {
  const { port } = server.address();
  const { handle } = await open("Tailbeacon", Protocol.FSX_SP2, { remote: { host: "127.0.0.1", port } });
  handle.addToDataDefinition(1, "PLANE LATITUDE", "degrees", SimConnectDataType.FLOAT64, 0.0, 7);
  handle.requestDataOnSimObject(3, 3, 0, SimConnectPeriod.ONCE, DataRequestFlag.DATA_REQUEST_FLAG_TAGGED);
  setTimeout(() => {
    for (const p of packets) console.log(p.toString("hex"));
    handle.close();
    server.close();
    process.exit(0);
  }, 300);
});
