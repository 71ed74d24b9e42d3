-- Wireshark dissector for the fiscal register's frames over TCP.
--   wireshark -X lua_script:draveltax.lua capture.pcap
--   tshark -X lua_script:draveltax.lua -r capture.pcap -V
-- It needs draveltax_tables.lua beside it (made at build time from the
-- driver's command table and result messages). The register's port is a
-- preference (Edit > Preferences > Protocols > DRAVELTAX); on other ports a
-- heuristic takes segments that start like a frame: STX, up to four password
-- bytes, a packet identifier, two hex digits and FS.

local script_dir = (debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "")
local tables = dofile(script_dir .. "draveltax_tables.lua")

local STX, ETX, FS, NAK = tables.frame.stx, tables.frame.etx, tables.frame.fs, tables.frame.nak

local proto = Proto("draveltax", "DraveltAX fiscal register frames")

local f_kind = ProtoField.string("draveltax.kind", "Kind")
local f_password = ProtoField.string("draveltax.password", "Password")
local f_id = ProtoField.string("draveltax.id", "Packet identifier")
local f_code = ProtoField.uint8("draveltax.code", "Command code", base.HEX)
local f_name = ProtoField.string("draveltax.command", "Command")
local f_field = ProtoField.string("draveltax.field", "Field")
local f_status = ProtoField.uint8("draveltax.status", "Status", base.DEC)
local f_message = ProtoField.string("draveltax.message", "Status message")
local f_checksum = ProtoField.string("draveltax.checksum", "Checksum")
local f_checksum_ok = ProtoField.string("draveltax.checksum.status", "Checksum status")
local f_other = ProtoField.bytes("draveltax.other", "Bytes outside a frame")
proto.fields = {f_kind, f_password, f_id, f_code, f_name, f_field, f_status, f_message,
                f_checksum, f_checksum_ok, f_other}

local e_checksum = ProtoExpert.new("draveltax.checksum.bad", "Wrong checksum",
                                   expert.group.CHECKSUM, expert.severity.WARN)
proto.experts = {e_checksum}

proto.prefs.port = Pref.uint("TCP port", 4000, "The port the register listens on")
-- The driver sends texts in cp866 unless the till opened the link with FlagOem 1.
proto.prefs.charset = Pref.enum("Code page of texts", ENC_CP866, "How field texts are read",
                                {{1, "cp866", ENC_CP866}, {2, "windows-1251", ENC_WINDOWS_1251}},
                                false)

local function is_hex(b)
  return (b >= 0x30 and b <= 0x39) or (b >= 0x41 and b <= 0x46) or (b >= 0x61 and b <= 0x66)
end

-- Where the header's FS is when the bytes start like a frame, else nil.
local function header_end(tvb, at)
  local len = tvb:len() - at
  if len < 5 or tvb(at, 1):uint() ~= STX then return nil end
  for fs = at + 4, math.min(at + 8, tvb:len() - 1) do
    if tvb(fs, 1):uint() == FS then
      local id = tvb(fs - 3, 1):uint()
      if id >= 0x30 and id <= 0x39 and is_hex(tvb(fs - 2, 1):uint()) and
         is_hex(tvb(fs - 1, 1):uint()) then
        return fs
      end
      return nil
    end
  end
  return nil
end

-- The 16-bit sum of the bytes through ETX, written low byte first.
local function checksum_text(tvb, from, etx)
  local sum = 0
  for i = from, etx do sum = (sum + tvb(i, 1):uint()) % 65536 end
  return string.format("%02X%02X", sum % 256, math.floor(sum / 256))
end

local function field_text(tvb, at, n)
  if n == 0 then return "" end
  return tvb(at, n):string(proto.prefs.charset)
end

local function dissect_frame(tvb, pinfo, tree, at, fs, is_answer)
  local etx = nil
  for i = fs, tvb:len() - 1 do
    if tvb(i, 1):uint() == ETX then etx = i; break end
  end
  if etx == nil or etx + 4 >= tvb:len() then return nil end  -- needs more bytes
  local frame_end = etx + 5
  local t = tree:add(proto, tvb(at, frame_end - at))
  local code = tonumber(tvb(fs - 2, 2):string(), 16)
  local entry = tables.commands[code]
  -- The methods that send it, as a till's script names them; the command's
  -- own name for those no method sends.
  local name = entry and (entry.methods ~= "" and entry.methods or entry.name) or "unknown command"
  local kind = is_answer and "answer" or "request"
  t:add(f_kind, tvb(at, 1), kind)
  local password_masked = false
  if not is_answer and fs - 3 > at + 1 then
    local n = fs - 3 - (at + 1)
    t:add(f_password, tvb(at + 1, n), string.format("(%d bytes, not shown)", n))
    -- A capture made from a trace file has the password as stars.
    password_masked = tvb(at + 1, n):string() == string.rep("*", n)
  end
  t:add(f_id, tvb(fs - 3, 1), tvb(fs - 3, 1):string())
  t:add(f_code, tvb(fs - 2, 2), code)
  t:add(f_name, tvb(fs - 2, 2), name)

  local status = nil
  local index, start = 0, fs + 1
  for i = fs + 1, etx - 1 do
    if tvb(i, 1):uint() == FS then
      index = index + 1
      local text = field_text(tvb, start, i - start)
      if is_answer and index == 3 and #text >= 2 and is_hex(text:byte(1)) and is_hex(text:byte(2)) then
        status = tonumber(text:sub(1, 2), 16)
      end
      local item = t:add_packet_field(f_field, tvb(start, i - start), proto.prefs.charset)
      item:set_text((item.text:gsub("^Field", "Field " .. index, 1)))
      start = i + 1
    end
  end
  if status ~= nil then
    t:add(f_status, tvb(etx, 1), status)
    t:add(f_message, tvb(etx, 1), tables.messages[status] or "")
  end

  local sent = tvb(etx + 1, 4):string()
  local verdict
  if sent == "****" or password_masked then
    verdict = "masked"
  else
    verdict = (sent:upper() == checksum_text(tvb, at, etx)) and "correct" or "incorrect"
  end
  t:add(f_checksum, tvb(etx + 1, 4), sent)
  local v = t:add(f_checksum_ok, tvb(etx + 1, 4), verdict)
  if verdict == "incorrect" then v:add_proto_expert_info(e_checksum) end

  local summary = string.format("%s %s 0x%02X %s", kind, tvb(fs - 3, 1):string(), code, name)
  if status ~= nil then summary = summary .. string.format(" status %d", status) end
  if verdict ~= "correct" then summary = summary .. " [checksum " .. verdict .. "]" end
  t:append_text(": " .. summary)
  return frame_end, summary
end

-- Which way a frame at offset at goes: by the register's port where it is
-- known, else by the answer's fixed start: STX, identifier, code, FS, four
-- digits, FS, two digits, FS, the status's four digits, FS.
local function is_answer(tvb, pinfo, at)
  if pinfo.src_port == proto.prefs.port then return true end
  if pinfo.dst_port == proto.prefs.port then return false end
  if tvb:len() < at + 18 then return false end
  for _, i in ipairs({4, 9, 12, 17}) do
    if tvb(at + i, 1):uint() ~= FS then return false end
  end
  return true
end

local function dissect(tvb, pinfo, tree)
  local at, summaries = 0, {}
  while at < tvb:len() do
    local b = tvb(at, 1):uint()
    local fs = header_end(tvb, at)
    if fs ~= nil then
      local next_at, summary = dissect_frame(tvb, pinfo, tree, at, fs, is_answer(tvb, pinfo, at))
      if next_at == nil then
        pinfo.desegment_offset = at
        pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
        return
      end
      summaries[#summaries + 1] = summary
      at = next_at
    elseif b == NAK and pinfo.src_port ~= proto.prefs.port then
      tree:add(proto, tvb(at, 1)):append_text(": NAK, the answer again")
      summaries[#summaries + 1] = "NAK"
      at = at + 1
    else
      -- Free text, the drawer or the display, or noise before an answer.
      local stop = at + 1
      while stop < tvb:len() and header_end(tvb, stop) == nil do stop = stop + 1 end
      tree:add(proto, tvb(at, stop - at)):add(f_other, tvb(at, stop - at))
      summaries[#summaries + 1] = string.format("%d bytes outside a frame", stop - at)
      at = stop
    end
  end
  pinfo.cols.protocol = "DRAVELTAX"
  pinfo.cols.info = table.concat(summaries, "; ")
end

function proto.dissector(tvb, pinfo, tree)
  dissect(tvb, pinfo, tree)
end

local function heuristic(tvb, pinfo, tree)
  if header_end(tvb, 0) == nil then return false end
  dissect(tvb, pinfo, tree)
  pinfo.conversation = proto
  return true
end

local registered_port = nil
function proto.init()
  local tcp_table = DissectorTable.get("tcp.port")
  if registered_port ~= nil then tcp_table:remove(registered_port, proto) end
  registered_port = proto.prefs.port
  tcp_table:add(registered_port, proto)
end

proto:register_heuristic("tcp", heuristic)
