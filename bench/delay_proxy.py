#!/usr/bin/python3
"""delay_proxy: a TCP proxy that holds every chunk it forwards for a fixed time in each direction, so a
server on loopback looks far away (this kernel has no netem). With 100 ms each way a request waits a
200 ms round trip before its first byte, and every byte after it arrives 100 ms late; the throughput of
each connection is left to the server behind it.

    delay_proxy.py UPSTREAM_PORT PORT_FILE [DELAY_MS]
"""
import asyncio
import os
import sys

UPSTREAM = int(sys.argv[1])
PORT_FILE = sys.argv[2]
DELAY = (int(sys.argv[3]) if len(sys.argv) > 3 else 100) / 1000


async def delayed(reader, writer):
    """Copies one direction, each chunk written DELAY after it was read; the end of the stream too."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def forward():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(forward())
    try:
        while True:
            data = await reader.read(1 << 16)
            # A receiver that went away stops the reading too, as a closed connection stops its sender.
            if sender.done():
                break
            queue.put_nowait((loop.time() + DELAY, data))
            if not data:
                break
        await sender
    finally:
        sender.cancel()


async def connection(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", UPSTREAM)
    except OSError:
        client_writer.close()
        return
    directions = [asyncio.create_task(delayed(client_reader, server_writer)),
                  asyncio.create_task(delayed(server_reader, client_writer))]
    # A reset on either side ends both directions; a clean end of one waits for the other.
    done, pending = await asyncio.wait(directions, return_when=asyncio.FIRST_EXCEPTION)
    for task in pending:
        task.cancel()
    for writer in (client_writer, server_writer):
        writer.close()


async def main():
    server = await asyncio.start_server(connection, "127.0.0.1", 0, backlog=256)
    with open(PORT_FILE + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.replace(PORT_FILE + ".tmp", PORT_FILE)
    async with server:
        await server.serve_forever()


asyncio.run(main())
