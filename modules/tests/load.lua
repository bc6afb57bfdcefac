-- wrk script of the load test: sends the request paths of a file (one a
-- line) in turn, each thread from its own starting point, and counts the
-- responses by status.  done() prints one line "status CODE COUNT" a code
-- and the socket errors, which the test runner reads.
--   wrk -s load.lua URL -- PATHS_FILE
local threads = {}

function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

function init(args)
  requests = {}
  for line in io.lines(args[1]) do
    requests[#requests + 1] = wrk.format("GET", line)
  end
  position = (id * 7919) % #requests
  counts = {}
end

function request()
  position = position % #requests + 1
  return requests[position]
end

function response(status, headers, body)
  counts[status] = (counts[status] or 0) + 1
end

function done(summary, latency, requests)
  local total = {}
  for _, thread in ipairs(threads) do
    for code, n in pairs(thread:get("counts")) do
      total[code] = (total[code] or 0) + n
    end
  end
  for code, n in pairs(total) do
    io.write(string.format("status %d %d\n", code, n))
  end
  local e = summary.errors
  io.write(string.format("errors connect %d read %d write %d timeout %d\n",
                         e.connect, e.read, e.write, e.timeout))
  io.write(string.format("requests %d seconds %.2f\n", summary.requests,
                         summary.duration / 1e6))
end
